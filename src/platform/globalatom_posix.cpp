#include "globalatom.h"

#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GlobalAtoms {
namespace {

constexpr quint16 FirstAtom = 0xC000; // string atoms of the system table start here
constexpr int MaxNameLength = 255;
constexpr int MaxAtoms = 0xFFFF - FirstAtom;

QString tablePath()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath() + QStringLiteral("/velquin-") + Platform::userKey();
    return runtime + QStringLiteral("/velquin-atoms");
}

bool acceptable(const QString &name)
{
    return !name.isEmpty() && name.size() <= MaxNameLength && !name.contains(u'\n') &&
           !name.contains(u'\r');
}

// Finds the name in the table (one name per line, UTF-8), adding it when asked. The table file
// is locked for the whole look-up, so two programs never give one atom to two names.
quint16 lookUp(const QString &name, bool add)
{
    if (!acceptable(name))
        return 0;
    const QString path = tablePath();
    QDir().mkpath(path.section(u'/', 0, -2));
    // O_NONBLOCK and the check after: a pipe in the table's place is refused, never waited on.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (add ? O_RDWR | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return 0;
    }
    quint16 atom = 0;
    if (::flock(fd, add ? LOCK_EX : LOCK_SH) == 0) {
        QFile file;
        if (file.open(fd, add ? QIODevice::ReadWrite : QIODevice::ReadOnly,
                      QFileDevice::DontCloseHandle)) {
            const QStringList names =
                QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
            for (int i = 0; i < names.size(); ++i) {
                if (names[i].compare(name, Qt::CaseInsensitive) == 0) {
                    atom = quint16(FirstAtom + i);
                    break;
                }
            }
            if (atom == 0 && add && names.size() < MaxAtoms) {
                file.seek(file.size());
                if (file.write(name.toUtf8() + '\n') > 0 && file.flush())
                    atom = quint16(FirstAtom + names.size());
            }
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return atom;
}

} // namespace

quint16 globalAddAtom(const QString &name)
{
    return lookUp(name, true);
}

quint16 globalFindAtom(const QString &name)
{
    return lookUp(name, false);
}

} // namespace GlobalAtoms
