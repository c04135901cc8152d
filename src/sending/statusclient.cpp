#include "statusclient.h"

#include <QTcpSocket>

StatusClient::StatusClient(QObject *parent) : StatusClient(Clock::system(), parent) {}

StatusClient::StatusClient(Clock &clock, QObject *parent)
    : QObject(parent), fTimer(clock.createTimer([this] {
          fTimer->stop();
          onTimeout();
      })),
      fConnection(clock)
{
    connect(&fConnection, &ServerConnection::connected, this, &StatusClient::onConnected);
    connect(&fConnection, &ServerConnection::ready, this, &StatusClient::onReady);
    connect(&fConnection, &ServerConnection::failed, this, &StatusClient::onFailed);
    connect(&fConnection, &ServerConnection::connectTimedOut, this, [this] {
        if (fState == State::Connecting)
            finish(false, 0,
                   QStringLiteral("The server %1 could not be reached within %2 ms.")
                       .arg(fHost)
                       .arg(ConnectTimeoutMs),
                   true);
    });
}

StatusClient::~StatusClient() = default;

void StatusClient::query(const ConnectionSettings &settings, const QString &host,
                         const QString &correlation)
{
    Q_ASSERT(fState == State::Idle);
    fSettings = settings;
    fHost = host;
    fCorrelation = correlation;
    fReader.reset();
    fRequestSent = false;
    ++fGeneration;
    fState = State::Connecting;

    if (StartReadingCaCertificates(fSettings, this, [this, generation = fGeneration] {
            if (fState == State::PreparingTls && generation == fGeneration)
                connectToHost();
        })) {
        fState = State::PreparingTls;
        return;
    }
    // The caller hears of the outcome from the event loop, never from inside this call.
    QMetaObject::invokeMethod(
        this,
        [this, generation = fGeneration] {
            if (fState == State::Connecting && !fConnection.socket() && generation == fGeneration)
                connectToHost();
        },
        Qt::QueuedConnection);
}

void StatusClient::cancel()
{
    fTimer->stop();
    fConnection.drop();
    fState = State::Idle;
}

void StatusClient::connectToHost()
{
    fState = State::Connecting;
    if (fHost.isEmpty()) {
        finish(false, 0, QStringLiteral("The fax has no server recorded."));
        return;
    }
    QString problem;
    if (!fConnection.open(fSettings, fHost, ConnectTimeoutMs, &problem)) {
        finish(false, 0, problem);
        return;
    }
    connect(fConnection.socket(), &QIODevice::readyRead, this, &StatusClient::onReadyRead);
}

// The TLS handshake and the answer share the answer's wait once the TCP connection is up.
void StatusClient::onConnected()
{
    fState = State::AwaitingAnswer;
    fTimer->setInterval(AnswerTimeoutMs);
    fTimer->start();
}

void StatusClient::onReady()
{
    if (fState != State::AwaitingAnswer)
        return;
    fConnection.socket()->write(StatusExchange::EncodeRequest(fCorrelation));
    fRequestSent = true;
}

void StatusClient::onReadyRead()
{
    QTcpSocket *socket = fConnection.socket();
    if (fState != State::AwaitingAnswer || !socket)
        return;
    // Only the four bytes of the answer are taken; anything after them is left unread.
    char byte = 0;
    while (socket->getChar(&byte)) {
        if (fReader.feed(byte) == StatusExchange::AnswerReader::Result::Complete) {
            finish(true, fReader.code(), QString());
            return;
        }
    }
}

void StatusClient::onFailed(const QString &reason)
{
    if (fState == State::Idle)
        return;
    // An answer that came with the close still counts.
    onReadyRead();
    if (fState == State::Idle)
        return;
    // Once the request is out the host is up and talking: a connection it ends then ends this
    // exchange only, and the next fax's may go through.
    finish(false, 0, reason, !fRequestSent);
}

void StatusClient::onTimeout()
{
    if (fState == State::AwaitingAnswer)
        finish(false, 0,
               QStringLiteral("The server %1 did not answer within %2 ms.")
                   .arg(fHost)
                   .arg(AnswerTimeoutMs),
               true);
}

void StatusClient::finish(bool ok, qint32 code, const QString &reason, bool hostUnavailable)
{
    fTimer->stop();
    fConnection.drop();
    fState = State::Idle;
    if (ok)
        Q_EMIT answered(code);
    else
        Q_EMIT failed(reason, hostUnavailable);
}
