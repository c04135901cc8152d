/*
 * Finds the per-user print spool under a home folder, makes it and keeps it to owner-only access,
 * lists the job files waiting in it, and decides whether a folder or job path belongs to a spool.
 * prepare and waitingJobs both get the path from folder() and run the ownership test in
 * checkOwnedAlone. prepare passes that test's exception on, while waitingJobs treats a failure as
 * no jobs. isTaken relies on isSpool, which compares canonical paths against the user's own spool
 * and the folders listed in the program folder's params.ini.
 */
#include "printspool.h"

#include "common/folders.h"
#include "common/inifile.h"
#include "common/privatefile.h"
#include "common/velquinerror.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace PrintSpool {
namespace {

// Throws VelquinError unless the folder is the current user's alone: owned by the user, nobody
// else may write.
void checkOwnedAlone(const QFileInfo &folder)
{
    // A symbolic link is refused even when it points to a folder, because isDir follows links and
    // would otherwise accept one.
    if (!folder.isDir() || folder.isSymLink())
        throw VelquinError(
            QStringLiteral("The print spool %1 is not a folder.").arg(folder.filePath()));
    // The owner id is turned into decimal text so it can be compared with the string
    // Platform::userKey() gives.
    if (QString::number(folder.ownerId()) != Platform::userKey())
        throw VelquinError(QStringLiteral("The print spool %1 belongs to another user. Remove it "
                                          "and print again.")
                               .arg(folder.filePath()));
    // Any group or other bit counts here, for reading and entering as well as writing. For
    // example, mode 0755 has ReadGroup set, so it is reset to FolderMode (0700).
    constexpr QFileDevice::Permissions others = QFileDevice::WriteGroup | QFileDevice::WriteOther |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // setPermissions is tried only when such a bit is set, so a folder already at 0700 is left
    // alone. The error is thrown only when the reset fails.
    if ((folder.permissions() & others) &&
        !QFile::setPermissions(folder.filePath(), PrivateFile::FolderMode))
        throw VelquinError(QStringLiteral("Other users may use the print spool %1, and it cannot "
                                          "be made private. Make it readable by you alone (chmod "
                                          "700).")
                               .arg(folder.filePath()));
}

} // namespace

QString folder(const QString &home)
{
    // An empty home stands for the current user's home from QDir::homePath().
    const QString base = home.isEmpty() ? QDir::homePath() : home;
    // cleanPath drops a trailing separator of home, so "/home/ann/" gives
    // "/home/ann/.local/share/velquin/spool".
    return QDir::cleanPath(
        QDir(base).absoluteFilePath(QStringLiteral(".local/share/velquin/spool")));
}

void prepare(const QString &home)
{
    const QString spool = folder(home);
    // mkpath makes missing parents too. A path that already exists, folder or not, is left to
    // checkOwnedAlone, which rejects a file or a link.
    if (!QFileInfo::exists(spool) && !QDir().mkpath(spool))
        throw VelquinError(QStringLiteral("The print spool %1 cannot be made. Check that your "
                                          "home folder can be written to.")
                               .arg(spool));
    checkOwnedAlone(QFileInfo(spool));
}

QStringList waitingJobs(const QString &home)
{
    const QString spool = folder(home);
    // A missing spool gives no jobs, and it is not made here.
    if (!QFileInfo::exists(spool))
        return {};
    try {
        checkOwnedAlone(QFileInfo(spool));
    } catch (const VelquinError &) {
        // Jobs in a folder that is not the user's alone are none of the user's.
        return {};
    }
    // System adds special entries and broken links to the listing, and the name filter keeps
    // "*.job". removeIf then keeps only regular files that are not links.
    QFileInfoList jobs = QDir(spool).entryInfoList({u'*' + QString::fromUtf16(JobSuffix)},
                                                   QDir::Files | QDir::System);
    jobs.removeIf([](const QFileInfo &job) { return job.isSymLink() || !job.isFile(); });
    // Jobs come oldest first by modification time. std::sort is not stable, so jobs with the same
    // time may come in any order.
    std::sort(jobs.begin(), jobs.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() < b.lastModified();
    });
    QStringList paths;
    for (const QFileInfo &job : jobs)
        paths.append(job.absoluteFilePath());
    return paths;
}

QStringList listedFolders()
{
    const QString programDir = Folders::ProgramDir();
    // The ini path is joined by plain concatenation, so it depends on ProgramDir ending with a
    // separator.
    const QString listed = IniFile(programDir + u"ini/params.ini")
                               .readString(QStringLiteral("APP"), QStringLiteral("SPOOLDIRS"));
    QStringList folders;
    // Entries are trimmed after the split. An entry of blanks only, which SkipEmptyParts alone
    // would keep, is dropped. For example, "spool; /var/fax ;" gives "<programDir>/spool" and
    // "/var/fax".
    for (const QString &entry : listed.split(u';', Qt::SkipEmptyParts)) {
        const QString folder = entry.trimmed();
        if (!folder.isEmpty())
            folders.append(QDir::cleanPath(QDir(programDir).absoluteFilePath(folder)));
    }
    return folders;
}

bool isSpool(const QString &candidate)
{
    // canonicalFilePath resolves links and ".." and is empty for a path that does not exist, so a
    // missing candidate is never a spool.
    const QString canonical = QFileInfo(candidate).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    const auto isThis = [&](const QString &spool) {
        return QFileInfo(spool).canonicalFilePath() == canonical;
    };
    // Each listed folder is canonicalised too. One that does not exist gives an empty path, which
    // never equals the non-empty candidate.
    return isThis(PrintSpool::folder()) || std::ranges::any_of(listedFolders(), isThis);
}

bool isTaken(const QString &path)
{
    const QFileInfo job(path);
    // A taken job still has a job file's name but its file is gone. The folder that held it must
    // still exist, since isSpool fails for a missing folder. isSymLink is needed because exists()
    // is false for a dangling link.
    return job.isAbsolute() && job.fileName().endsWith(QString::fromUtf16(JobSuffix)) &&
           !job.exists() && !job.isSymLink() && isSpool(job.absolutePath());
}

} // namespace PrintSpool
