#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

// A host on a loopback address that takes connections and never answers: Silent keeps each one
// open and reads what comes, Closing closes each as soon as it is taken. It counts the
// connections it took and the bytes it read.
class StubHost
{
public:
    enum class Mode
    {
        Silent,
        Closing
    };

    explicit StubHost(Mode mode) : m_mode(mode)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                if (m_mode == Mode::Closing)
                    socket->close();
                else
                    QObject::connect(socket, &QIODevice::readyRead, socket,
                                     [this, socket] { m_bytesRead += socket->readAll().size(); });
            }
        });
    }

    // Listens on address at port (0: any free one).
    [[nodiscard]] bool listen(const QHostAddress &address, quint16 port = 0)
    {
        return m_server.listen(address, port);
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    qint64 bytesRead() const { return m_bytesRead; }

private:
    Mode m_mode;
    QTcpServer m_server;
    int m_connections = 0;
    qint64 m_bytesRead = 0;
};
