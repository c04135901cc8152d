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

    explicit StubHost(Mode mode) : fMode(mode)
    {
        QObject::connect(&fServer, &QTcpServer::newConnection, &fServer, [this] {
            while (QTcpSocket *socket = fServer.nextPendingConnection()) {
                ++fConnections;
                if (fMode == Mode::Closing)
                    socket->close();
                else
                    QObject::connect(socket, &QIODevice::readyRead, socket,
                                     [this, socket] { fBytesRead += socket->readAll().size(); });
            }
        });
    }

    // Listens on address at port (0: any free one).
    [[nodiscard]] bool listen(const QHostAddress &address, quint16 port = 0)
    {
        return fServer.listen(address, port);
    }
    quint16 port() const { return fServer.serverPort(); }
    int connections() const { return fConnections; }
    qint64 bytesRead() const { return fBytesRead; }

private:
    Mode fMode;
    QTcpServer fServer;
    int fConnections = 0;
    qint64 fBytesRead = 0;
};
