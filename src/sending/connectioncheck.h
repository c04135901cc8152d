#pragma once

#include "platform/clock.h"
#include "sending/connectionsettings.h"
#include "sending/serverconnection.h"

#include <QByteArray>
#include <QHostInfo>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>

#include <functional>
#include <memory>

class BackgroundTasks;

// Looks host names up; the system's resolver by default, a test's own double in tests.
class HostLookup
{
public:
    virtual ~HostLookup() = default;
    // Starts looking name up; done is called later from context's event loop (never from inside
    // this call). Returns an id for abort().
    virtual int lookup(const QString &name, QObject *context,
                       std::function<void(const QHostInfo &)> done) = 0;
    // done of that lookup is not called.
    virtual void abort(int id) = 0;

    static HostLookup &system();
};

// Tells why the fax service cannot be reached, in steps a user can act on: the host name
// resolves, the port accepts a connection, over TLS the server's certificate is accepted, and the
// service answers a status query. Each step has its own bound and the whole ends within 10
// seconds. The user name and password are not checked: only sending a fax can, and the last line
// says so.
//
// It runs on the event loop without blocking it; stepDone() comes once per step, finished()
// once at the end. cancel() ends a run without a further signal.
class ConnectionCheck : public QObject
{
    Q_OBJECT

public:
    static constexpr int ResolveTimeoutMs = 2000;
    static constexpr int ConnectTimeoutMs = 2500;
    static constexpr int HandshakeTimeoutMs = 2500;
    static constexpr int AnswerTimeoutMs = 2000;
    // After the four bytes of the answer, how long more bytes (not a status answer then) may
    // follow before the answer counts; a service that closes at once ends this wait early.
    static constexpr int AfterAnswerMs = 200;

    enum class Step
    {
        Resolve,
        Connect,
        Tls,
        Status,
        Credentials
    };
    enum class Mark
    {
        Passed,
        Failed,
        Skipped, // not checked: plain TCP has no TLS, or an earlier step failed
        Note
    };
    // What failed first; each has its own exit status in velquin-check-connection.
    enum class Failure
    {
        None,
        UnknownHost,
        Unreachable,
        TimedOut,
        Tls,
        NoStatus
    };

    explicit ConnectionCheck(QObject *parent = nullptr);
    ConnectionCheck(Clock &clock, HostLookup &lookup, QObject *parent = nullptr);
    ~ConnectionCheck() override;

    // Checks SERVERIP with the port, TLS and certificate settings given. A running check is
    // ended first.
    void start(const ConnectionSettings &settings);
    void cancel();
    bool isRunning() const { return m_state != State::Idle; }
    Failure failure() const { return m_failure; }

    // 0 when everything that can be checked passed; 2 unknown host, 3 refused or unreachable,
    // 4 a time-out, 5 TLS or the certificate, 6 no status answer.
    static int exitStatus(Failure failure);
    // The step's name as a line starts with it: "Host name", "Connection", ...
    static QString stepName(Step step);

Q_SIGNALS:
    void stepDone(ConnectionCheck::Step step, ConnectionCheck::Mark mark, const QString &message);
    void finished(ConnectionCheck::Failure failure);

private:
    enum class State
    {
        Idle,
        Resolving,
        PreparingTls,
        Connecting,
        Handshaking,
        AwaitingAnswer
    };

    void resolve();
    void resolved(const QHostInfo &info);
    void connectToServer();
    void onConnected();
    void onReady();
    void onReadyRead();
    void onFailed(const QString &reason);
    void onTimeout();
    void pass(Step step, const QString &message);
    void fail(Step step, Failure failure, const QString &message);
    void finish();
    QString certificateMessage() const;
    QString where() const;

    HostLookup &m_lookup;
    std::unique_ptr<Timer> m_timer;
    ServerConnection m_connection;
    State m_state = State::Idle;
    Failure m_failure = Failure::None;
    ConnectionSettings m_settings;
    QString m_host;
    int m_lookupId = -1;
    quint64 m_generation = 0;
    QList<QSslError> m_sslErrors;
    QByteArray m_answer;
    bool m_answerComplete = false;
    // Reads the system's CA certificates off the event loop's thread; last, so the read ends
    // before the members go.
    std::unique_ptr<BackgroundTasks> m_tasks;
};
