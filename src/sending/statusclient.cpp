#include "statusclient.h"

#include <QSslSocket>
#include <QTcpSocket>

StatusClient::StatusClient(QObject *parent) : QObject(parent)
{
    fTimer.setSingleShot(true);
    fTimer.setTimerType(Qt::PreciseTimer);
    connect(&fTimer, &QTimer::timeout, this, &StatusClient::onTimeout);
}

StatusClient::~StatusClient()
{
    dropSocket();
}

void StatusClient::setTimeouts(int connectMs, int answerMs)
{
    fConnectTimeoutMs = connectMs;
    fAnswerTimeoutMs = answerMs;
}

void StatusClient::query(const ConnectionSettings &settings, const QString &host,
                         const QString &correlation)
{
    Q_ASSERT(fState == State::Idle);
    fSettings = settings;
    fHost = host;
    fCorrelation = correlation;
    fReader.reset();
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
            if (fState == State::Connecting && !fSocket && generation == fGeneration)
                connectToHost();
        },
        Qt::QueuedConnection);
}

void StatusClient::cancel()
{
    fTimer.stop();
    dropSocket();
    fState = State::Idle;
}

void StatusClient::connectToHost()
{
    fState = State::Connecting;
    if (fHost.isEmpty()) {
        finish(false, 0, QStringLiteral("The fax has no server recorded."));
        return;
    }
    if (fSettings.useSSL) {
        QString problem;
        const std::optional<QSslConfiguration> config = ClientSslConfiguration(fSettings, &problem);
        if (!config) {
            finish(false, 0, problem);
            return;
        }
        fSslSocket = new QSslSocket(this);
        fSocket = fSslSocket;
        fSslSocket->setSslConfiguration(*config);
        connect(fSslSocket, &QSslSocket::encrypted, this, &StatusClient::onConnected);
        // The TLS handshake and the answer share the answer's wait once the TCP connection is up.
        connect(fSslSocket, &QAbstractSocket::connected, this, [this] {
            fState = State::AwaitingAnswer;
            fTimer.start(fAnswerTimeoutMs);
        });
    } else {
        fSocket = new QTcpSocket(this);
        connect(fSocket, &QAbstractSocket::connected, this, [this] {
            fState = State::AwaitingAnswer;
            fTimer.start(fAnswerTimeoutMs);
            onConnected();
        });
    }
    connect(fSocket, &QAbstractSocket::errorOccurred, this, &StatusClient::onSocketError);
    connect(fSocket, &QIODevice::readyRead, this, &StatusClient::onReadyRead);

    fTimer.start(fConnectTimeoutMs);
    if (fSslSocket)
        fSslSocket->connectToHostEncrypted(fHost, fSettings.activePort());
    else
        fSocket->connectToHost(fHost, fSettings.activePort());
}

void StatusClient::onConnected()
{
    if (fState != State::AwaitingAnswer || !fSocket)
        return;
    fSocket->write(StatusExchange::EncodeRequest(fCorrelation));
}

void StatusClient::onReadyRead()
{
    if (fState != State::AwaitingAnswer || !fSocket)
        return;
    // Only the four bytes of the answer are taken; anything after them is left unread.
    char byte = 0;
    while (fSocket->getChar(&byte)) {
        if (fReader.feed(byte) == StatusExchange::AnswerReader::Result::Complete) {
            finish(true, fReader.code(), QString());
            return;
        }
    }
}

void StatusClient::onSocketError()
{
    if (!fSocket || fState == State::Idle)
        return;
    // An answer that came with the close still counts.
    const QString reason = fSocket->errorString();
    onReadyRead();
    if (fState != State::Idle)
        finish(false, 0, reason);
}

void StatusClient::onTimeout()
{
    switch (fState) {
    case State::Connecting:
        finish(false, 0,
               QStringLiteral("The server %1 could not be reached within %2 ms.")
                   .arg(fHost)
                   .arg(fConnectTimeoutMs));
        break;
    case State::AwaitingAnswer:
        finish(false, 0,
               QStringLiteral("The server %1 did not answer within %2 ms.")
                   .arg(fHost)
                   .arg(fAnswerTimeoutMs));
        break;
    case State::Idle:
    case State::PreparingTls:
        break;
    }
}

void StatusClient::finish(bool ok, qint32 code, const QString &reason)
{
    fTimer.stop();
    dropSocket();
    fState = State::Idle;
    if (ok)
        emit answered(code);
    else
        emit failed(reason);
}

void StatusClient::dropSocket()
{
    if (!fSocket)
        return;
    disconnect(fSocket, nullptr, this, nullptr);
    fSocket->abort();
    fSocket->deleteLater();
    fSocket = nullptr;
    fSslSocket = nullptr;
}
