#include "printspool.h"

#include "common/folders.h"
#include "common/inifile.h"
#include "common/privatefile.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace PrintSpool {
namespace {

// Whether the folder is the current user's alone: owned by the user, nobody else may write.
bool OwnedAlone(const QFileInfo &folder, QString &error)
{
    if (!folder.isDir() || folder.isSymLink()) {
        error = QStringLiteral("The print spool %1 is not a folder.").arg(folder.filePath());
        return false;
    }
    if (QString::number(folder.ownerId()) != Platform::userKey()) {
        error = QStringLiteral("The print spool %1 belongs to another user. Remove it and print "
                               "again.")
                    .arg(folder.filePath());
        return false;
    }
    constexpr QFileDevice::Permissions others = QFileDevice::WriteGroup | QFileDevice::WriteOther |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (folder.permissions() & others) {
        if (QFile::setPermissions(folder.filePath(), PrivateFile::FolderMode))
            return true;
        error = QStringLiteral("Other users may use the print spool %1, and it cannot be made "
                               "private. Make it readable by you alone (chmod 700).")
                    .arg(folder.filePath());
        return false;
    }
    return true;
}

} // namespace

QString Folder(const QString &home)
{
    const QString base = home.isEmpty() ? QDir::homePath() : home;
    return QDir::cleanPath(
        QDir(base).absoluteFilePath(QStringLiteral(".local/share/velquin/spool")));
}

bool Prepare(QString &error, const QString &home)
{
    const QString folder = Folder(home);
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
        error = QStringLiteral("The print spool %1 cannot be made. Check that your home folder "
                               "can be written to.")
                    .arg(folder);
        return false;
    }
    return OwnedAlone(QFileInfo(folder), error);
}

QStringList WaitingJobs(const QString &home)
{
    const QString folder = Folder(home);
    QString ignored;
    if (!QFileInfo::exists(folder) || !OwnedAlone(QFileInfo(folder), ignored))
        return {};
    QFileInfoList jobs = QDir(folder).entryInfoList({u'*' + QString::fromUtf16(JobSuffix)},
                                                    QDir::Files | QDir::System);
    jobs.removeIf([](const QFileInfo &job) { return job.isSymLink() || !job.isFile(); });
    std::sort(jobs.begin(), jobs.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() < b.lastModified();
    });
    QStringList paths;
    for (const QFileInfo &job : jobs)
        paths.append(job.absoluteFilePath());
    return paths;
}

QStringList ListedFolders()
{
    const QString programDir = Folders::ProgramDir();
    const QString listed = IniFile(programDir + u"ini/params.ini")
                               .readString(QStringLiteral("APP"), QStringLiteral("SPOOLDIRS"));
    QStringList folders;
    for (const QString &entry : listed.split(u';', Qt::SkipEmptyParts)) {
        const QString folder = entry.trimmed();
        if (!folder.isEmpty())
            folders.append(QDir::cleanPath(QDir(programDir).absoluteFilePath(folder)));
    }
    return folders;
}

bool IsSpool(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    const auto isThis = [&](const QString &spool) {
        return QFileInfo(spool).canonicalFilePath() == canonical;
    };
    return isThis(Folder()) || std::ranges::any_of(ListedFolders(), isThis);
}

bool IsTaken(const QString &path)
{
    const QFileInfo job(path);
    return job.isAbsolute() && job.fileName().endsWith(QString::fromUtf16(JobSuffix)) &&
           !job.exists() && !job.isSymLink() && IsSpool(job.absolutePath());
}

} // namespace PrintSpool
