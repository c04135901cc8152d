/*
 * Resolves host and port with getaddrinfo and tries the returned addresses in order, making a
 * fresh socket for each, until one sendto hands over every byte of the datagram.
 */
#include "datagram.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace Platform {

bool sendDatagram(const QByteArray &host, std::uint16_t port, QByteArrayView bytes)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // The port goes in as decimal text, so no service-name lookup happens.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.constData(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;

    bool sent = false;
    // The loop ends at the first full send; an address whose socket cannot be made is skipped.
    for (const addrinfo *a = found; a && !sent; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        const int on = 1;
        if (a->ai_family == AF_INET)
            setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sent = sendto(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL, a->ai_addr,
                      a->ai_addrlen) == bytes.size();
        close(fd);
    }
    freeaddrinfo(found);
    return sent;
}

} // namespace Platform
