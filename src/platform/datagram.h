#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace Platform {

// Sends one UDP datagram to host (a numeric address or a host name) and port, from a fresh socket
// that is closed again before it returns; broadcast addresses are allowed. Blocks while the
// host name is resolved, so call it off the user interface thread. False when it could not be
// sent.
bool sendDatagram(const QByteArray &host, std::uint16_t port, QByteArrayView bytes);

} // namespace Platform
