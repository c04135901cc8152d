/*
 * Takes an exclusive flock on a lock file and holds it through the open descriptor, so closing
 * that descriptor releases the lock. The constructor opens or creates the file, checks that it is
 * a regular file, then polls a non-blocking flock against the injected clock until the lock is
 * taken or the timeout passes.
 */
#include "filelock.h"

#include "posixfile_p.h"

#include <QFile>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Short against the waits a change of a file takes, long enough not to spin.
constexpr std::chrono::milliseconds PollInterval{10};

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw std::runtime_error(
        QStringLiteral("the lock file '%1' %2").arg(path, reason).toLocal8Bit().toStdString());
}

} // namespace

FileLock::FileLock(const QString &path, std::chrono::milliseconds timeout, const Clock &clock)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW refuses a final symbolic link, and O_NONBLOCK keeps a pipe in the file's place
    // from stalling the open before the regular-file check.
    m_descriptor = ::open(name.constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (m_descriptor < 0)
        fail(path, u"cannot be opened: " + PosixFile::systemMessage(errno));
    // A constructor that throws never runs the destructor, so every failure closes the descriptor
    // itself first.
    const auto close = [this] {
        ::close(m_descriptor);
        m_descriptor = -1;
    };
    struct stat status
    {
    };
    if (::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close();
        fail(path, QStringLiteral("is not a regular file"));
    }
    const std::chrono::milliseconds start = clock.now();
    // Non-blocking tries let the clock bound the wait; EINTR retries at once without sleeping.
    while (::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK) {
            close();
            fail(path, u"cannot be locked: " + PosixFile::systemMessage(error));
        }
        if (clock.now() - start >= timeout) {
            close();
            // The timeout is shown in seconds: 1500 ms reads as "1.5 seconds".
            fail(path, QStringLiteral("is still held by another program after %1 seconds")
                           .arg(double(timeout.count()) / 1000.0));
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

FileLock::~FileLock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}
