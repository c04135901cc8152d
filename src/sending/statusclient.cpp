#include "statusclient.h"

#include "common/backgroundtasks.h"
#include "common/velquinerror.h"

#include <QTcpSocket>

StatusClient::StatusClient(QObject *parent) : StatusClient(Clock::system(), parent) {}

StatusClient::StatusClient(Clock &clock, QObject *parent)
    : QObject(parent), m_timer(clock.createTimer([this] {
          m_timer->stop();
          onTimeout();
      })),
      m_connection(clock), m_tasks(std::make_unique<BackgroundTasks>(this))
{
    connect(&m_connection, &ServerConnection::connected, this, &StatusClient::onConnected);
    connect(&m_connection, &ServerConnection::ready, this, &StatusClient::onReady);
    connect(&m_connection, &ServerConnection::failed, this, &StatusClient::onFailed);
    connect(&m_connection, &ServerConnection::connectTimedOut, this, [this] {
        if (m_state == State::Connecting)
            finish(false, 0,
                   QStringLiteral("The server %1 could not be reached within %2 ms.")
                       .arg(m_host)
                       .arg(ConnectTimeoutMs),
                   true);
    });
}

StatusClient::~StatusClient() = default;

void StatusClient::query(const ConnectionSettings &settings, const QString &host,
                         const QString &correlation)
{
    Q_ASSERT(m_state == State::Idle);
    m_settings = settings;
    m_host = host;
    m_correlation = correlation;
    m_reader.reset();
    m_requestSent = false;
    ++m_generation;
    m_state = State::Connecting;

    if (StartReadingCaCertificates(m_settings, *m_tasks, [this, generation = m_generation] {
            if (m_state == State::PreparingTls && generation == m_generation)
                connectToHost();
        })) {
        m_state = State::PreparingTls;
        return;
    }
    // The caller hears of the outcome from the event loop, never from inside this call.
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            if (m_state == State::Connecting && !m_connection.socket() &&
                generation == m_generation)
                connectToHost();
        },
        Qt::QueuedConnection);
}

void StatusClient::cancel()
{
    m_timer->stop();
    m_connection.drop();
    m_state = State::Idle;
}

void StatusClient::connectToHost()
{
    m_state = State::Connecting;
    if (m_host.isEmpty()) {
        finish(false, 0, QStringLiteral("The fax has no server recorded."));
        return;
    }
    try {
        m_connection.open(m_settings, m_host, ConnectTimeoutMs);
    } catch (const VelquinError &error) {
        finish(false, 0, error.message());
        return;
    }
    connect(m_connection.socket(), &QIODevice::readyRead, this, &StatusClient::onReadyRead);
}

// The TLS handshake and the answer share the answer's wait once the TCP connection is up.
void StatusClient::onConnected()
{
    m_state = State::AwaitingAnswer;
    m_timer->setInterval(AnswerTimeoutMs);
    m_timer->start();
}

void StatusClient::onReady()
{
    if (m_state != State::AwaitingAnswer)
        return;
    m_connection.socket()->write(StatusExchange::EncodeRequest(m_correlation));
    m_requestSent = true;
}

void StatusClient::onReadyRead()
{
    QTcpSocket *socket = m_connection.socket();
    if (m_state != State::AwaitingAnswer || !socket)
        return;
    // Only the four bytes of the answer are taken; anything after them is left unread.
    char byte = 0;
    while (socket->getChar(&byte)) {
        if (m_reader.feed(byte) == StatusExchange::AnswerReader::Result::Complete) {
            finish(true, m_reader.code(), QString());
            return;
        }
    }
}

void StatusClient::onFailed(const QString &reason)
{
    if (m_state == State::Idle)
        return;
    // An answer that came with the close still counts.
    onReadyRead();
    if (m_state == State::Idle)
        return;
    // Once the request is out the host is up and talking: a connection it ends then ends this
    // exchange only, and the next fax's may go through.
    finish(false, 0, reason, !m_requestSent);
}

void StatusClient::onTimeout()
{
    if (m_state == State::AwaitingAnswer)
        finish(false, 0,
               QStringLiteral("The server %1 did not answer within %2 ms.")
                   .arg(m_host)
                   .arg(AnswerTimeoutMs),
               true);
}

void StatusClient::finish(bool ok, qint32 code, const QString &reason, bool hostUnavailable)
{
    m_timer->stop();
    m_connection.drop();
    m_state = State::Idle;
    if (ok)
        Q_EMIT answered(code);
    else
        Q_EMIT failed(reason, hostUnavailable);
}
