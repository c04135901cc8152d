#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// The local fax service (velquin-fax-sim) run as a child process for a test: started on ports
// it picks itself, its ports and certificate read from its output, stopped when the object
// goes. Its records go to a fresh temporary folder.
class FaxSimProcess
{
public:
    // One submission as the service recorded it: the header fields and the blocks.
    struct Submission
    {
        QString folder;
        QList<std::pair<QString, QString>> fields; // in file order

        QString value(const QString &key) const;      // the first value, or empty
        QStringList values(const QString &key) const; // every value of a repeated key
        QByteArray block(int n) const;                // block n, from 1
        QString headerText() const;
    };

    FaxSimProcess() = default;
    ~FaxSimProcess();
    FaxSimProcess(const FaxSimProcess &) = delete;
    FaxSimProcess &operator=(const FaxSimProcess &) = delete;

    // Starts the service with these further options; false (and a test failure) when it does
    // not come up within ten seconds.
    bool start(const QStringList &options = {});
    void stop();

    quint16 plainPort() const { return m_plainPort; }
    quint16 sslPort() const { return m_sslPort; }
    QString caFile() const { return m_caFile; }
    QString recordsDir() const { return m_records.path(); }

    // Waits for submission n (from 1) to be recorded whole.
    std::optional<Submission> waitForSubmission(int n, int timeoutMs = 10000) const;
    // How many submissions have been started so far.
    int submissionCount() const;
    // How many lines the service has logged so far that contain text. Its log is read as the
    // event loop runs and is passed on to the test's own error output.
    int logLines(const QString &text) const;

    static QString programPath();

private:
    void readLog();

    QProcess m_process;
    QByteArray m_log;
    QTemporaryDir m_records;
    quint16 m_plainPort = 0;
    quint16 m_sslPort = 0;
    QString m_caFile;
};

// The submissions a local fax service recorded in its folder, whether it runs as a process or
// inside the test (FaxSimServer).
namespace FaxSimRecords {
// Waits for submission n (from 1) to be recorded whole.
std::optional<FaxSimProcess::Submission> waitForSubmission(const QString &recordsDir, int n,
                                                           int timeoutMs);
// How many submissions have been started so far.
int submissionCount(const QString &recordsDir);
} // namespace FaxSimRecords
