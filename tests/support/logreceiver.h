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
    LogReceiver() : m_previous(qgetenv("VELQUIN_LOG_TARGET"))
    {
        m_bound = m_socket.bind(QHostAddress::LocalHost, 0);
        qputenv("VELQUIN_LOG_TARGET", "127.0.0.1:" + QByteArray::number(m_socket.localPort()));
    }
    ~LogReceiver() { qputenv("VELQUIN_LOG_TARGET", m_previous); }
    LogReceiver(const LogReceiver &) = delete;
    LogReceiver &operator=(const LogReceiver &) = delete;

    bool isBound() const { return m_bound; }

    // The next datagram; none when nothing arrives within the wait.
    std::optional<QByteArray> next(int timeoutMs = 5000)
    {
        if (!waitFor([this] { return m_socket.hasPendingDatagrams(); }, timeoutMs))
            return std::nullopt;
        return m_socket.receiveDatagram().data();
    }

private:
    QByteArray m_previous;
    QUdpSocket m_socket;
    bool m_bound = false;
};

} // namespace TestSupport
