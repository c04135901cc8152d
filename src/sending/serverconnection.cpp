/*
 * Makes one socket per open(), plain TCP or TLS, runs the connect timer beside it and turns the
 * socket's signals into connected, ready, connectTimedOut and failed. The timer stops on the TCP
 * connection, on a socket error and on drop(). Certificate errors only store a text that failed()
 * carries instead of the socket's own.
 */
#include "serverconnection.h"

#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>

ServerConnection::ServerConnection(QObject *parent) : ServerConnection(Clock::system(), parent) {}

ServerConnection::ServerConnection(Clock &clock, QObject *parent)
    : QObject(parent), m_connectTimer(clock.createTimer([this] {
          // Stopped first so the time-out fires once; the socket itself is left open.
          m_connectTimer->stop();
          Q_EMIT connectTimedOut();
      }))
{}

ServerConnection::~ServerConnection()
{
    drop();
}

void ServerConnection::open(const ConnectionSettings &settings, const QString &host,
                            int connectTimeoutMs)
{
    // Dropping first keeps the earlier socket's signals from reaching this connection's handlers;
    // the old certificate text is cleared so it is not reported again.
    drop();
    m_host = host;
    m_certificateProblem.clear();
    if (settings.useSSL) {
        // Built before any socket exists, so a throw here leaves nothing started.
        const QSslConfiguration config = ClientSslConfiguration(settings);
        m_tlsSocket = new QSslSocket(this);
        m_socket = m_tlsSocket;
        m_tlsSocket->setSslConfiguration(config);
        connect(m_tlsSocket, &QSslSocket::encrypted, this, &ServerConnection::ready);
        connect(m_tlsSocket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            QStringList texts;
            for (const QSslError &e : errors)
                texts << e.errorString();
            m_certificateProblem =
                QStringLiteral("The certificate of the server %1 was not accepted: %2\n"
                               "To trust it, name its CA certificate as CAFILE in the [COMM] "
                               "section of the installation's ini/params.ini.")
                    .arg(m_host, texts.join(QStringLiteral("; ")));
        });
        // Over TLS, ready() comes from encrypted() after the handshake, not from here.
        connect(m_tlsSocket, &QAbstractSocket::connected, this, [this] {
            m_connectTimer->stop();
            Q_EMIT connected();
        });
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QAbstractSocket::connected, this, [this] {
            m_connectTimer->stop();
            Q_EMIT connected();
            // A handler of connected() may have dropped the connection.
            if (m_socket)
                Q_EMIT ready();
        });
    }
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &ServerConnection::onError);

    // Started just before connecting, so the wait covers the whole TCP attempt.
    m_connectTimer->setInterval(connectTimeoutMs);
    m_connectTimer->start();
    if (m_tlsSocket)
        m_tlsSocket->connectToHostEncrypted(host, settings.activePort());
    else
        m_socket->connectToHost(host, settings.activePort());
}

void ServerConnection::onError()
{
    m_connectTimer->stop();
    Q_EMIT failed(m_certificateProblem.isEmpty() ? m_socket->errorString() : m_certificateProblem);
}

void ServerConnection::drop()
{
    m_connectTimer->stop();
    if (!m_socket)
        return;
    // Every receiver goes, the exchange's own included.
    m_socket->disconnect();
    // deleteLater defers the delete to the event loop, so drop() may be called from inside one of
    // the socket's own signals.
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
    // Nulling both makes socket() report no connection, which stops the plain connected handler
    // from emitting ready().
    m_tlsSocket = nullptr;
}
