#pragma once

#include "imaging/faxpages.h"
#include "platform/clock.h"
#include "sending/connectionsettings.h"
#include "sending/serverconnection.h"
#include "sending/wireformat.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class BackgroundTasks;

// Everything one submission needs. The cover page is converted before the submission starts,
// so a conversion that fails never reaches the wire.
struct SubmissionRequest
{
    ConnectionSettings settings;
    QString username;
    QString password;
    QString subject;     // sent as it stands
    QStringList entries; // recipient entries, number "@" name, in list order
    QString correlation;
    int pageCount = 0;                   // pages of the fax image, without the cover page
    std::optional<QByteArray> coverPage; // the cover page as a fax TIFF, when one is sent
    PageProvider pages;
};

struct SubmissionResult
{
    enum class Outcome
    {
        Submitted,     // the credentials were not refused; whatever the server said after
        NotAuthorised, // the server answered _USER_UNAUTH_ to the credentials
        NoConnection,  // no host could be reached
        Failed,        // the exchange broke off, or could not start; see errorMessage
    };

    Outcome outcome = Outcome::Failed;
    QString host;         // the host that answered; empty without a connection
    QString numberPart;   // of the last entry sent when submitted, else of the first entry
    QString errorMessage; // why it failed
    QString warning;      // a problem that did not stop the fax (the server order not saved)
    bool ready = false;   // the server answered READY
    int blocksSent = 0;
    qint64 bytesSent = 0; // block bytes written, length prefixes included
};

// Submits one fax to the fax service over one TCP connection, plain or TLS, on the event loop
// without ever blocking it: connect (with one second try on SERVERIP2 for up to 10 entries),
// send the credentials, the subject, the entries, the page count and the correlation, wait for
// READY, then send the cover page and the pages as length-prefixed blocks, and close.
// Every wait has a time-out: 3000 ms to connect, 5000 ms for each reply line (a reply that does
// not come in time counts as the empty reply) and for the TLS handshake and the close, and 30 s
// without a byte taken by the connection while the blocks are sent (a server that stops reading).
// The transfer is done only once every byte has left: after the last block the client waits,
// within the same 30 s without progress, until the system's send queue for the connection is
// empty, so a fax that fits in the socket buffers of a server that stopped reading is not taken
// for sent.
//
// Use one object per submission. finished() is emitted exactly once, after the closing status
// lines, unless cancel() stopped the submission first; the object may be deleted (deleteLater)
// from there on.
class SubmissionClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultConnectTimeoutMs = 3000;
    static constexpr int DefaultReadTimeoutMs = 5000;
    // How long the transfer may go without the connection taking a byte.
    static constexpr int DefaultStallTimeoutMs = 30000;
    // Entry count from which the broadcast host is used instead of SERVERIP.
    static constexpr int BroadcastFromEntries = 11;

    explicit SubmissionClient(QObject *parent = nullptr);
    // Every wait of the submission runs on clock.
    explicit SubmissionClient(Clock &clock, QObject *parent = nullptr);
    ~SubmissionClient() override;

    // Shorter waits, for tests of the time-out paths.
    void setTimeouts(int connectMs, int readMs);
    void setStallTimeout(int ms);

    void start(SubmissionRequest request);
    bool isRunning() const { return m_state != State::Idle && m_state != State::Done; }

    // Ends a running submission as failed with the message (for instance when the cover note
    // cannot be saved, from the ready() handler). What was already written still reaches the
    // server before the connection closes.
    void abort(const QString &message);
    // Stops a running submission at once, for a user who gives up on it: the connection is
    // aborted, whatever is unsent is dropped, and no further signal comes. Once the outcome is
    // settled and only the close is outstanding, the close is cut short and finished() reports
    // that outcome.
    void cancel();

Q_SIGNALS:
    // A new status line, to be appended and selected.
    void statusLine(const QString &text);
    // The progress line of the transfer: the first one of a submission is a new status line
    // (after "Sending Cover Page..." or "Sending your fax..."), each later one replaces its text.
    void progressLine(const QString &text);
    // The server answered READY; emitted before the first block is sent.
    void ready();
    void finished(const SubmissionResult &result);

private:
    enum class State
    {
        Idle,
        PreparingTls,
        Connecting,
        AwaitingCredentialsReply,
        AwaitingReady,
        Transferring,
        Draining, // every block written; waiting for the last bytes to leave
        Closing,
        Done
    };

    void connectAttempt();
    void attemptFailed(const QString &reason);
    void onConnected();
    void onSocketError(const QString &reason);
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    void onConnectionTookBytes();
    void onDisconnected();
    void onTimeout();
    void armTimeout(int ms);

    void processInbox();
    void handleReply(const QString &line);
    void sendHeader();
    void startTransfer();
    bool loadBlock();
    void pump();
    qint64 pendingBytes() const;
    void startDraining();
    void checkDrained();
    void transferDone();
    void emitProgress();

    void write(const QByteArray &bytes);
    void beginClosing();
    void closed();
    void fail(const QString &message);
    void finishWithoutConnection(SubmissionResult::Outcome outcome, const QString &message);
    void refuse(const QString &message);

    State m_state = State::Idle;
    SubmissionRequest m_request;
    SubmissionResult m_result;
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
    int m_readTimeoutMs = DefaultReadTimeoutMs;
    int m_stallTimeoutMs = DefaultStallTimeoutMs;
    std::unique_ptr<Timer> m_timer; // the one bound the current step waits on

    ServerConnection m_connection;
    int m_attempt = 0;
    QString m_host;
    QString m_certificateProblem; // of the last attempt whose server certificate was refused

    QByteArray m_inbox;
    Wire::ReplyLineReader m_reader;

    int m_blockCount = 0;
    int m_blockIndex = -1; // the block being written
    QByteArray m_block;
    qsizetype m_blockOffset = 0;
    bool m_progressLineShown = false;
    bool m_pumpQueued = false;
    std::unique_ptr<Timer> m_drainTimer;
    qint64 m_unsentAtLastCheck = -1;
    // Reads the system's CA certificates off the event loop's thread; last, so the read ends
    // before the members go.
    std::unique_ptr<BackgroundTasks> m_tasks;
};
