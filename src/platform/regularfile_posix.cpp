/*
 * Implements RegularFile with POSIX calls. open() opens without blocking, refuses anything fstat
 * does not report as a regular file, and records its device and inode. readAll() reads through the
 * kept descriptor by offset. remove() compares the recorded numbers with lstat of the name before
 * unlinking. Every failure goes through fail(), which sets both the bare reason and the quoted
 * line that names the path.
 */
#include "regularfile.h"

#include "posixfile_p.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using PosixFile::kindOf;
using PosixFile::systemMessage;

namespace {

QString quoted(const QString &path)
{
    return u'\'' + path + u'\'';
}

} // namespace

RegularFile::~RegularFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool RegularFile::fail(const QString &reason)
{
    m_reason = reason;
    m_error = quoted(m_path) + u' ' + reason;
    return false;
}

bool RegularFile::open(const QString &path, FinalLink link)
{
    // Reopening closes the previous descriptor first, so until the new open succeeds the object
    // reads as not open.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_path = path;
    m_missing = false;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a pipe or a device must not wait for a writer; a regular file reads
    // the same either way.
    const int noFollow = link == FinalLink::Refuse ? O_NOFOLLOW : 0;
    const int descriptor =
        ::open(name.constData(), O_RDONLY | O_NONBLOCK | noFollow | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        // errno is saved before lstat can overwrite it.
        const int error = errno;
        struct stat status
        {
        };
        // With O_NOFOLLOW a final link fails with ELOOP; lstat confirms the name really is a link,
        // so ELOOP from any other cause keeps the system's message.
        if (error == ELOOP && noFollow && ::lstat(name.constData(), &status) == 0 &&
            S_ISLNK(status.st_mode))
            return fail(QStringLiteral("is a symbolic link"));
        m_missing = error == ENOENT;
        return fail(u"cannot be opened: " + systemMessage(error));
    }
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        return fail(u"cannot be read: " + systemMessage(error));
    }
    // Checked on the descriptor rather than the name, so the file judged is the very file opened.
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return fail(u"is " + kindOf(status.st_mode));
    }
    m_descriptor = descriptor;
    m_device = status.st_dev;
    m_inode = status.st_ino;
    return true;
}

std::optional<QByteArray> RegularFile::readAll(qint64 maxSize)
{
    QByteArray bytes;
    char chunk[8192];
    for (qint64 offset = 0;;) {
        // pread leaves the descriptor's file position alone, so reading does not depend on where
        // earlier reads stopped.
        const ssize_t got = ::pread(m_descriptor, chunk, sizeof chunk, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            fail(u"cannot be read: " + systemMessage(errno));
            return std::nullopt;
        }
        if (got == 0)
            return bytes;
        offset += got;
        // Example: maxSize 10000 and a 12000-byte file; the first chunk brings the offset to 8192,
        // the second to 12000, which fails before it is appended. A file of exactly maxSize bytes
        // passes.
        if (offset > maxSize) {
            fail(QStringLiteral("is larger than %1 bytes").arg(maxSize));
            return std::nullopt;
        }
        bytes.append(chunk, got);
    }
}

bool RegularFile::remove()
{
    const QByteArray name = QFile::encodeName(m_path);
    struct stat status
    {
    };
    if (::lstat(name.constData(), &status) != 0)
        return errno == ENOENT || fail(u"cannot be deleted: " + systemMessage(errno));
    // lstat makes a link now standing at the name compare as a link, not its target, so it is
    // refused.
    if (!S_ISREG(status.st_mode) || status.st_dev != m_device || status.st_ino != m_inode)
        return fail(QStringLiteral("was not deleted: it was replaced after it was read"));
    // ENOENT here means the name vanished between lstat and unlink, which counts as deleted.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return fail(u"cannot be deleted: " + systemMessage(errno));
    return true;
}
