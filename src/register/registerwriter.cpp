#include "registerwriter.h"

#include "common/privatefile.h"
#include "common/savefile.h"
#include "common/velquinerror.h"

#include <QDeadlineTimer>
#include <QSaveFile>
#include <QThreadPool>

RegisterWriter::RegisterWriter(QString fileName, Source source, QObject *parent)
    : QObject(parent), m_fileName(std::move(fileName)), m_source(std::move(source)),
      m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1);
    m_pool->setExpiryTimeout(-1);
    m_tasks = std::make_unique<BackgroundTasks>(this, m_pool.get());
}

RegisterWriter::~RegisterWriter()
{
    const QSignalBlocker quiet(this);
    const bool saved = flush();
    if (!isBusy()) {
        if (!saved)
            qWarning("%s", qUtf8Printable(m_lastError));
        return;
    }
    // The program ends without the last save: the file on disk stays whole (the new one only
    // replaces it once complete), and the thread still writing is ended with the process. Its
    // outcome is dropped, so nothing is delivered to this object once it has gone.
    qWarning("The fax register %s was not saved within %lld ms at the end of the program",
             qUtf8Printable(m_fileName), qint64(FlushBound.count()));
    m_tasks->cancel();
    (void)m_tasks.release();
    (void)m_pool.release();
}

void RegisterWriter::write(const QString &fileName, const RegisterData &data)
{
    QSaveFile file(fileName);
    if (!PrivateFile::openForWriting(file) || !RegisterXml::write(file, data) ||
        !SaveFile::commit(file))
        throw VelquinError(
            QStringLiteral("Unable to write to %1: %2").arg(fileName, SaveFile::errorString(file)));
}

void RegisterWriter::schedule()
{
    if (m_running)
        m_pending = true;
    else
        start();
}

void RegisterWriter::start()
{
    auto [snapshot, changes] = m_source();
    m_pending = false;
    m_running = true;
    ++m_savesStarted;
    // The snapshot is the rows' own copy: the user's thread copies before it changes a row
    // while a save holds them.
    m_tasks->run(
        [snapshot = std::move(snapshot), fileName = m_fileName] { write(fileName, *snapshot); },
        [this, changes = changes](const Outcome<void> &outcome) { finished(outcome, changes); });
}

void RegisterWriter::finished(const Outcome<void> &outcome, quint64 changes)
{
    m_running = false;
    m_lastError = outcome.errorString();
    if (m_pending)
        start();
    if (!outcome.ok())
        Q_EMIT failed(outcome.errorString());
    else
        Q_EMIT saved(changes);
    if (!isBusy())
        Q_EMIT settled();
}

bool RegisterWriter::flush(std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    // A save that failed left its changes in memory only: they are tried again.
    if (!m_lastError.isEmpty() && !isBusy())
        m_pending = true;
    while (isBusy()) {
        if (!m_running)
            start();
        // Delivers the save that ends in time, which starts the one that waits.
        m_tasks->finish(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
        if (m_running && deadline.hasExpired())
            return false;
    }
    return m_lastError.isEmpty();
}
