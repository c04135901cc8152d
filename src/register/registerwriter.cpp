#include "registerwriter.h"

#include "common/privatefile.h"

#include <QDeadlineTimer>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>

RegisterWriter::RegisterWriter(QString fileName, Source source, QObject *parent)
    : QObject(parent), fFileName(std::move(fileName)), fSource(std::move(source)),
      fPool(new QThreadPool)
{
    // One save at a time: a later save must never be overtaken by an earlier one.
    fPool->setMaxThreadCount(1);
    fPool->setExpiryTimeout(-1);
    connect(&fWatcher, &QFutureWatcherBase::finished, this, &RegisterWriter::collect);
}

RegisterWriter::~RegisterWriter()
{
    const QSignalBlocker quiet(this);
    const bool saved = Flush();
    if (!Busy()) {
        delete fPool;
        if (!saved)
            qWarning("%s", qUtf8Printable(fLastError));
        return;
    }
    // The program ends without the last save: the file on disk stays whole (the new one only
    // replaces it once complete), and the thread still writing is ended with the process.
    qWarning("The fax register %s was not saved within %lld ms at the end of the program",
             qUtf8Printable(fFileName), qint64(FlushBound.count()));
}

QString RegisterWriter::Write(const QString &fileName, const RegisterData &data)
{
    QSaveFile file(fileName);
    if (!PrivateFile::openForWriting(file) || !RegisterXml::Write(file, data) || !file.commit())
        return QStringLiteral("Unable to write to %1: %2").arg(fileName, file.errorString());
    return {};
}

void RegisterWriter::Schedule()
{
    if (fRunning)
        fPending = true;
    else
        start();
}

void RegisterWriter::start()
{
    auto [snapshot, changes] = fSource();
    fPending = false;
    fRunning = true;
    fRunningChanges = changes;
    ++fSavesStarted;
    auto promise = std::make_shared<QPromise<QString>>();
    fFuture = promise->future();
    // The snapshot is the rows' own copy: the user's thread copies before it changes a row
    // while a save holds them.
    fPool->start([promise, snapshot = std::move(snapshot), fileName = fFileName] {
        promise->start();
        promise->addResult(Write(fileName, *snapshot));
        promise->finish();
    });
    fWatcher.setFuture(fFuture);
}

void RegisterWriter::collect()
{
    // Flush may have collected this save already, and the watcher reports it late.
    if (!fRunning || !fFuture.isFinished())
        return;
    fRunning = false;
    const QString error = fFuture.result();
    fLastError = error;
    const quint64 changes = fRunningChanges;
    if (fPending)
        start();
    if (!error.isEmpty())
        Q_EMIT Failed(error);
    else
        Q_EMIT Saved(changes);
    if (!Busy())
        Q_EMIT Settled();
}

bool RegisterWriter::Flush(std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    // A save that failed left its changes in memory only: they are tried again.
    if (!fLastError.isEmpty() && !Busy())
        fPending = true;
    while (Busy()) {
        if (!fRunning)
            start();
        if (!fPool->waitForDone(int(std::max<qint64>(0, deadline.remainingTime()))))
            return false;
        collect();
    }
    return fLastError.isEmpty();
}
