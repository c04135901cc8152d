#include "folders.h"

#include "common/inifile.h"
#include "common/privatefile.h"
#include "common/velquinerror.h"
#include "platform/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include <dlfcn.h>

namespace Folders {
namespace {

struct Values
{
    QString programDir;
    QString dataDir;
    QString serverRoot;
};

Values &values()
{
    static Values v;
    return v;
}

bool isDir(const QString &path)
{
    return QFileInfo(path).isDir();
}

// A folder of the data folder: made when missing, the owner's alone. One that exists loses what
// it grants others (earlier versions made them readable by everyone) and keeps what it grants
// the owner, so a folder the user made read-only stays so.
void keepPrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir()) {
        QDir().mkdir(path, PrivateFile::FolderMode);
        return;
    }
    constexpr QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions granted = info.permissions();
    if (granted & others)
        QFile::setPermissions(path, granted & owner);
}

} // namespace

QString ProgramDir()
{
    return values().programDir;
}

QString partsDir()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void *>(&partsDir), &info) || !info.dli_fname)
        return QString();
    return WithTrailingBackslash(QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath());
}

QString DataDir()
{
    return values().dataDir;
}

QString ServerRoot()
{
    return values().serverRoot;
}

void runStartupSteps(const QString &programDir, const QString &documentsDir)
{
    Values &v = values();
    v.programDir = WithTrailingBackslash(programDir);

    // The 8-bit code page of text without a byte-order mark, chosen before any such text is read;
    // an unknown name keeps Windows-1252.
    const QString codePage = IniFile(v.programDir + u"ini/params.ini")
                                 .readString(QStringLiteral("APP"), QStringLiteral("CODEPAGE"));
    if (!codePage.isEmpty()) {
        try {
            CodePage::setName(codePage.toLatin1());
        } catch (const std::runtime_error &error) {
            // Start-up goes on with the code page it has; the administrator reads why here.
            qWarning("%s", qPrintable(failureMessage(error)));
        }
    }

    IniFile pathIni(v.programDir + u"path.ini");
    v.serverRoot = WithTrailingBackslash(pathIni.readString(
        QStringLiteral("ini"), QStringLiteral("path"), QString::fromUtf16(DefaultServerRoot)));

    // One level at a time: each step makes a single folder and fails quietly when its parent
    // is missing, so nothing is made on a machine without the server's httpd folder.
    const QString wwwroot = v.serverRoot + u"httpd/wwwroot";
    if (!isDir(wwwroot)) {
        QDir().mkdir(wwwroot);
        QDir().mkdir(wwwroot + u"/Files");
        QDir().mkdir(wwwroot + u"/Files/temp");
    }

    // Without a documents folder the home folder takes its place, so the data folder stays
    // inside the user's own files.
    const QString documents = documentsDir.isEmpty() ? QDir::homePath() : documentsDir;
    v.dataDir = WithTrailingBackslash(documents) + QString::fromUtf16(ProductName) + u'/';
    if (!isDir(v.dataDir)) {
        QDir().mkpath(documents);
        QDir().mkdir(v.dataDir, PrivateFile::FolderMode);
        QDir().mkdir(v.dataDir + u"temp", PrivateFile::FolderMode);
    }
}

void checkDataFolders()
{
    const QString dataDir = values().dataDir;
    QDir().mkpath(QFileInfo(QDir::cleanPath(dataDir)).path());
    keepPrivateFolder(dataDir);
    for (const char16_t *name : {u"fax", u"temp"})
        keepPrivateFolder(dataDir + QString::fromUtf16(name));
    const bool newAddressFolder = !isDir(dataDir + u"address");
    keepPrivateFolder(dataDir + u"address");
    if (newAddressFolder) {
        // A new address book starts with one sample contact: first name, last name, company
        // and fax number, separated by "$@#", as the contacts room writes its lines.
        QFile book(dataDir + u"address/addrs.lst");
        if (book.open(QIODevice::WriteOnly, PrivateFile::FileMode)) {
            const QString sample = QStringLiteral("Test$@#Number$@#$@#15550100123");
            book.write(CodePage::fromUnicode(sample) + "\r\n");
        }
    }
}

} // namespace Folders

QString WithTrailingBackslash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(u'/') || path.endsWith(QDir::separator()))
        return path;
    return path + QDir::separator();
}
