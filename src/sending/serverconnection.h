#pragma once

#include "platform/clock.h"
#include "sending/connectionsettings.h"

#include <QObject>
#include <QString>

#include <memory>

class QSslSocket;
class QTcpSocket;

// The connection of one exchange with the fax service, made the same way for a submission and a
// status query: plain TCP, or TLS from the first byte with the client set-up of the settings
// (ClientSslConfiguration); a bounded wait for the TCP connection; a server certificate that is
// not accepted named in words the user can act on; and a drop that ends the connection at once.
//
// The exchange itself reads and writes socket() and connects to its signals; drop() (or the next
// open()) disconnects every receiver of the socket, so nothing of a dropped connection arrives.
class ServerConnection : public QObject
{
    Q_OBJECT

public:
    explicit ServerConnection(QObject *parent = nullptr);
    // The connect time-out runs on clock.
    explicit ServerConnection(Clock &clock, QObject *parent = nullptr);
    ~ServerConnection() override;

    // Drops any earlier connection and starts connecting to host on the settings' port. Throws
    // VelquinError, with nothing started, when the TLS set-up cannot be made.
    void open(const ConnectionSettings &settings, const QString &host, int connectTimeoutMs);
    // Ends the connection at once; no signal of it follows.
    void drop();

    // The connection's socket, or null when none is open; tlsSocket() is the same socket over
    // TLS, or null for plain TCP.
    QTcpSocket *socket() const { return m_socket; }
    QSslSocket *tlsSocket() const { return m_tlsSocket; }

    // Why the server's certificate was not accepted on the current connection, with the way to
    // trust it; empty when it was accepted or not checked yet.
    const QString &certificateProblem() const { return m_certificateProblem; }

Q_SIGNALS:
    // The TCP connection is up; over TLS the handshake starts now, within the caller's bounds.
    void connected();
    // The exchange may start: right after connected() for plain TCP, after the handshake for TLS.
    void ready();
    // The TCP connection was not up within the connect time-out. The socket stays open until
    // drop().
    void connectTimedOut();
    // The socket failed; reason is certificateProblem() when there is one, else the socket's
    // own error text.
    void failed(const QString &reason);

private:
    void onError();

    std::unique_ptr<Timer> m_connectTimer;
    QTcpSocket *m_socket = nullptr;
    QSslSocket *m_tlsSocket = nullptr;
    QString m_host;
    QString m_certificateProblem;
};
