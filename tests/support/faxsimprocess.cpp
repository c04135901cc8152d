/*
 * Runs velquin-fax-sim as a child process and reads back what it recorded. start passes port 0 for
 * both the plain and SSL ports and a fresh temporary records folder. It then reads standard output
 * line by line until "listening", collecting the ports and CA file announced before it. Standard
 * error is copied to the test's own error output and kept for logLines. The FaxSimRecords
 * functions, shared with the in-process server, find submissions by folder name and parse their
 * headers.
 */
#include "faxsimprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdio>

#include <gtest/gtest.h>

QString FaxSimProcess::Submission::value(const QString &key) const
{
    // Returns the first match, in file order.
    for (const auto &[k, v] : fields) {
        if (k == key)
            return v;
    }
    return QString();
}

QStringList FaxSimProcess::Submission::values(const QString &key) const
{
    QStringList list;
    for (const auto &[k, v] : fields) {
        if (k == key)
            list << v;
    }
    return list;
}

QByteArray FaxSimProcess::Submission::block(int n) const
{
    QFile file(
        QDir(folder).filePath(QStringLiteral("block-%1.bin").arg(n, 2, 10, QLatin1Char('0'))));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString FaxSimProcess::Submission::headerText() const
{
    QFile file(QDir(folder).filePath(QStringLiteral("header.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

FaxSimProcess::~FaxSimProcess()
{
    // Stopping here keeps the child from outliving the test.
    stop();
}

QString FaxSimProcess::programPath()
{
    return qEnvironmentVariable("VELQUIN_BIN_DIR") + u"/velquin-fax-sim";
}

bool FaxSimProcess::start(const QStringList &options)
{
    // Connected before the process starts, so stderr output is forwarded as it arrives.
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { readLog(); });
    m_process.start(programPath(), QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                               QStringLiteral("--ssl-port"), QStringLiteral("0"),
                                               QStringLiteral("--records"), m_records.path()} +
                                       options);
    if (!m_process.waitForStarted(10000)) {
        ADD_FAILURE() << "velquin-fax-sim did not start: " << m_process.errorString().toStdString();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // Only complete lines are taken; a partial line waits for more output.
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QString word = line.section(u' ', 0, 0);
            const QString rest = line.section(u' ', 1);
            if (word == u"plain-port")
                m_plainPort = static_cast<quint16>(rest.toInt());
            else if (word == u"ssl-port")
                m_sslPort = static_cast<quint16>(rest.toInt());
            else if (word == u"ca-file")
                m_caFile = rest;
            else if (word == u"listening")
                return true;
        }
        // If the process has exited, the wait stops at once instead of running out the deadline.
        if (m_process.state() != QProcess::Running)
            break;
        // Waits at least 1 ms, so an almost-expired deadline still gives one wait before the loop
        // checks again.
        m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    ADD_FAILURE() << "velquin-fax-sim did not come up";
    return false;
}

void FaxSimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks the process to end first and kills it only after 5 seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Collects whatever the process wrote to stderr before it exited.
    readLog();
}

void FaxSimProcess::readLog()
{
    const QByteArray text = m_process.readAllStandardError();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    m_log += text;
}

int FaxSimProcess::logLines(const QString &text) const
{
    const QByteArray needle = text.toUtf8();
    int count = 0;
    // A line that contains the text several times still counts once.
    for (const QByteArray &line : m_log.split('\n')) {
        if (line.contains(needle))
            ++count;
    }
    return count;
}

std::optional<FaxSimProcess::Submission> FaxSimProcess::waitForSubmission(int n,
                                                                          int timeoutMs) const
{
    return FaxSimRecords::waitForSubmission(m_records.path(), n, timeoutMs);
}

int FaxSimProcess::submissionCount() const
{
    return FaxSimRecords::submissionCount(m_records.path());
}

std::optional<FaxSimProcess::Submission> FaxSimRecords::waitForSubmission(const QString &recordsDir,
                                                                          int n, int timeoutMs)
{
    // The folder name is padded to four digits, so n = 3 gives "submission-0003".
    const QString folder =
        QDir(recordsDir).filePath(QStringLiteral("submission-%1").arg(n, 4, 10, QLatin1Char('0')));
    const QString header = QDir(folder).filePath(QStringLiteral("header.txt"));
    // The header file is what marks the submission as present; qWaitFor keeps processing events
    // while it waits.
    if (!QTest::qWaitFor([&] { return QFile::exists(header); }, timeoutMs))
        return std::nullopt;
    FaxSimProcess::Submission s;
    s.folder = folder;
    const QStringList lines = s.headerText().split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // Each line splits at its first ": ". A line without one, or one that starts with it, is
        // skipped.
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            s.fields.append({line.left(colon), line.mid(colon + 2)});
    }
    return s;
}

int FaxSimRecords::submissionCount(const QString &recordsDir)
{
    // Counts every submission folder, including ones whose header is not written yet.
    return static_cast<int>(
        QDir(recordsDir).entryList({QStringLiteral("submission-*")}, QDir::Dirs).size());
}
