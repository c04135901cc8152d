#pragma once

#include "testsupport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <optional>

namespace TestSupport {

// A UDP socket on 127.0.0.1 that receives the log datagrams: while it lives, VELQUIN_LOG_TARGET
// names its port, and it puts the earlier value back when it goes.
class LogReceiver
{
public:
    LogReceiver() : fPrevious(qgetenv("VELQUIN_LOG_TARGET"))
    {
        fBound = fSocket.bind(QHostAddress::LocalHost, 0);
        qputenv("VELQUIN_LOG_TARGET", "127.0.0.1:" + QByteArray::number(fSocket.localPort()));
    }
    ~LogReceiver() { qputenv("VELQUIN_LOG_TARGET", fPrevious); }
    LogReceiver(const LogReceiver &) = delete;
    LogReceiver &operator=(const LogReceiver &) = delete;

    bool isBound() const { return fBound; }

    // The next datagram; none when nothing arrives within the wait.
    std::optional<QByteArray> next(int timeoutMs = 5000)
    {
        if (!waitFor([this] { return fSocket.hasPendingDatagrams(); }, timeoutMs))
            return std::nullopt;
        return fSocket.receiveDatagram().data();
    }

private:
    QByteArray fPrevious;
    QUdpSocket fSocket;
    bool fBound = false;
};

} // namespace TestSupport
