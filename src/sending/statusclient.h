#pragma once

#include "sending/connectionsettings.h"
#include "sending/serverconnection.h"
#include "sending/statusexchange.h"

#include <QObject>
#include <QString>
#include <QTimer>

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
    static constexpr int DefaultConnectTimeoutMs = 3000;
    static constexpr int DefaultAnswerTimeoutMs = 5000;

    explicit StatusClient(QObject *parent = nullptr);
    ~StatusClient() override;

    // Shorter waits, for tests of the time-out paths.
    void setTimeouts(int connectMs, int answerMs);

    void query(const ConnectionSettings &settings, const QString &host, const QString &correlation);
    bool isRunning() const { return fState != State::Idle; }
    // Ends a running query without a signal.
    void cancel();

Q_SIGNALS:
    void answered(qint32 code);
    void failed(const QString &reason);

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
    void finish(bool ok, qint32 code, const QString &reason);

    State fState = State::Idle;
    ConnectionSettings fSettings;
    QString fHost;
    QString fCorrelation;
    int fConnectTimeoutMs = DefaultConnectTimeoutMs;
    int fAnswerTimeoutMs = DefaultAnswerTimeoutMs;
    QTimer fTimer; // the answer's wait
    ServerConnection fConnection;
    StatusExchange::AnswerReader fReader;
    quint64 fGeneration = 0; // tells a stale off-thread CA load from the current query's
};
