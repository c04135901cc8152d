#include "exportfile.h"

#include "posixfile_p.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using PosixFile::kindOf;
using PosixFile::systemMessage;

namespace {

// As many as the kernel follows in one name.
constexpr int MaxLinks = 40;

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.first(slash);
}

// The process's umask, read without changing it (umask() itself sets it, which other threads
// would see in between).
mode_t processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

// The kernel's rule for following a link in a shared folder (fs.protected_symlinks): a link
// in a sticky folder everyone may write to is followed only for the link's owner or when the
// folder's owner made it. The program follows final links itself, so it keeps the rule itself,
// whatever the machine's setting.
bool mayFollow(const struct stat &link, const struct stat &folder)
{
    if (link.st_uid == ::geteuid())
        return true;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return folder.st_uid == link.st_uid;
}

} // namespace

ExportFile::~ExportFile()
{
    discard();
}

bool ExportFile::fail(const QString &reason)
{
    m_reason = reason;
    discard();
    return false;
}

void ExportFile::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
}

bool ExportFile::open(const QString &path, NewFileMode newFileMode)
{
    discard();
    m_reason.clear();
    m_target = path;
    if (path.isEmpty())
        return fail(QStringLiteral("no file name was given"));

    struct stat status
    {
    };
    bool exists = false;
    for (int links = 0;; ++links) {
        const QByteArray name = QFile::encodeName(m_target);
        if (::lstat(name.constData(), &status) != 0) {
            const int error = errno;
            if (error == ENOTDIR)
                return fail(QStringLiteral("a part of its path is not a folder"));
            if (error != ENOENT)
                return fail(u"it cannot be reached: " + systemMessage(error));
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            break;
        }
        if (links == MaxLinks)
            return fail(QStringLiteral("it leads through too many symbolic links"));
        const QString folder = folderOf(m_target);
        struct stat folderStatus
        {
        };
        if (::stat(QFile::encodeName(folder).constData(), &folderStatus) != 0)
            return fail(u"its folder cannot be read: " + systemMessage(errno));
        if (!mayFollow(status, folderStatus))
            return fail(QStringLiteral("it is a symbolic link that another user made in %1, a "
                                       "folder everyone may write to; such a link is not "
                                       "followed, so that it cannot lead to a file of yours")
                            .arg(folder));
        QByteArray linked(qsizetype(PATH_MAX), Qt::Uninitialized);
        const ssize_t length = ::readlink(name.constData(), linked.data(), size_t(linked.size()));
        if (length < 0)
            return fail(u"its symbolic link cannot be read: " + systemMessage(errno));
        if (length >= linked.size())
            return fail(QStringLiteral("its symbolic link is too long"));
        linked.truncate(length);
        const QString next = QFile::decodeName(linked);
        m_target = next.startsWith(u'/') ? next : folder + u'/' + next;
    }
    if (exists && !S_ISREG(status.st_mode))
        return fail(u"it is " + kindOf(status.st_mode) +
                    QStringLiteral(", which is never replaced by a file; choose a file name"));
    if (exists)
        m_mode = status.st_mode & 0777;
    else
        m_mode = newFileMode == NewFileMode::Private ? 0600 : (0666 & ~processUmask());

    // The new file's name is hidden and unique; mkostemp makes it owner-only and never opens
    // what is already there.
    const QString folder = folderOf(m_target);
    const QString base = m_target.sliced(m_target.lastIndexOf(u'/') + 1);
    QByteArray pattern = QFile::encodeName(folder + u"/." + base.left(100) + u".XXXXXX");
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        return fail(
            QStringLiteral("no file can be made in %1: %2").arg(folder, systemMessage(errno)));
    m_descriptor = descriptor;
    m_temporary = QFile::decodeName(pattern);
    if (!m_file.open(descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return fail(m_file.errorString());
    return true;
}

bool ExportFile::commit()
{
    if (m_descriptor < 0)
        return fail(QStringLiteral("it was not opened"));
    // A flush that falls short says nothing of why (Qt leaves "Unknown error"); the flush after
    // it fails with the system's reason ("File too large", "No space left on device").
    if ((!m_file.flush() && !m_file.flush()) || m_file.error() != QFileDevice::NoError)
        return fail(m_file.errorString());
    m_file.close();
    if (::fsync(m_descriptor) != 0)
        return fail(systemMessage(errno));
    if (::fchmod(m_descriptor, m_mode) != 0)
        return fail(systemMessage(errno));
    ::close(m_descriptor);
    m_descriptor = -1;
    // rename replaces the name alone and never follows a link; in a sticky folder the kernel
    // refuses it for a name another user owns.
    if (::rename(QFile::encodeName(m_temporary).constData(),
                 QFile::encodeName(m_target).constData()) != 0)
        return fail(systemMessage(errno));
    m_temporary.clear();
    return true;
}
