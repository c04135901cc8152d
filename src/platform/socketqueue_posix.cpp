/*
 * Asks Linux for a TCP socket's send queue through the SIOCOUTQ ioctl, giving nothing for a
 * negative descriptor, a failed ioctl or a negative count.
 */
#include "socketqueue.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace Platform {

std::optional<qint64> unsentSocketBytes(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return std::nullopt;
    int queued = 0;
    if (ioctl(int(socketDescriptor), SIOCOUTQ, &queued) != 0 || queued < 0)
        return std::nullopt;
    return queued;
}

} // namespace Platform
