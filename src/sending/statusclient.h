#pragma once

#include "platform/clock.h"
#include "sending/connectionsettings.h"
#include "sending/serverconnection.h"
#include "sending/statusexchange.h"

#include <QObject>
#include <QString>

#include <memory>

class BackgroundTasks;

// Asks the fax service for the current status of one fax at a time, over one TCP connection per
// query, plain or TLS as the submission connects (port, TLS and certificate check from the
// settings), on the event loop without ever blocking it. The host is the one that took the fax.
// Every wait is bounded: 3000 ms to connect, then 5000 ms for the TLS handshake and the answer
// together; a server that accepts and never answers is a failed query. A server certificate that
// is not accepted fails the query with the same words as a submission.
//
// One query runs at a time; answered() or failed() ends it, and the next may start from there.
class StatusClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int ConnectTimeoutMs = 3000;
    static constexpr int AnswerTimeoutMs = 5000;

    explicit StatusClient(QObject *parent = nullptr);
    // The waits run on clock.
    explicit StatusClient(Clock &clock, QObject *parent = nullptr);
    ~StatusClient() override;

    void query(const ConnectionSettings &settings, const QString &host, const QString &correlation);
    bool isRunning() const { return m_state != State::Idle; }
    // Ends a running query without a signal.
    void cancel();

Q_SIGNALS:
    void answered(qint32 code);
    // hostUnavailable: the host itself failed the query, so another query there now would cost
    // the same wait or end the same way: it could not be reached (refused, unreachable, not
    // found, no connection within the connect wait), the TLS handshake failed (its certificate
    // not accepted, among others), or it did not answer within the answer's wait. Otherwise the
    // query alone failed: no host recorded, no TLS set-up from the settings, or the server
    // ended the connection after the request, without an answer.
    void failed(const QString &reason, bool hostUnavailable);

private:
    enum class State
    {
        Idle,
        PreparingTls,
        Connecting,
        AwaitingAnswer
    };

    void connectToHost();
    void onConnected();
    void onReady();
    void onReadyRead();
    void onFailed(const QString &reason);
    void onTimeout();
    void finish(bool ok, qint32 code, const QString &reason, bool hostUnavailable = false);

    State m_state = State::Idle;
    ConnectionSettings m_settings;
    QString m_host;
    QString m_correlation;
    std::unique_ptr<Timer> m_timer; // the answer's wait
    ServerConnection m_connection;
    StatusExchange::AnswerReader m_reader;
    bool m_requestSent = false;
    quint64 m_generation = 0; // tells a stale off-thread CA load from the current query's
    // Reads the system's CA certificates off the event loop's thread; last, so the read ends
    // before the members go.
    std::unique_ptr<BackgroundTasks> m_tasks;
};
