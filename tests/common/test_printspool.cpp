/*
 * Tests the print spool: prepare creates or repairs the user's spool under a home folder,
 * waitingJobs lists its jobs, and isSpool and isTaken judge folders and vanished job paths.
 * Besides the user's own spool, the folders listed in the SPOOLDIRS entry of [APP] in
 * program/ini/params.ini count as spools, and listedFolders reads that entry. Tests that call the
 * no-argument forms first run Folders::runStartupSteps on folders in the temporary directory.
 */
#include "common/folders.h"
#include "common/printspool.h"
#include "common/velquinerror.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

using TestSupport::writeFile;

// A home folder inside the temporary directory, and the spool folder PrintSpool derives from it.
class PrintSpoolTest : public TestSupport::TempDirTest
{
protected:
    QString home() const { return path(QStringLiteral("home")); }
    QString spool() const { return PrintSpool::folder(home()); }
};

// prepare puts the spool at .local/share/velquin/spool under the home with mode 0700, and a second
// prepare turns a mode of 0777 back into 0700.
TEST_F(PrintSpoolTest, TheSpoolIsMadeTheUsersAlone)
{
    ASSERT_NO_THROW(PrintSpool::prepare(home()));
    EXPECT_EQ(spool(), home() + u"/.local/share/velquin/spool");
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(spool()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A spool that others may write to is made private again.
    ::chmod(QFile::encodeName(spool()).constData(), 0777);
    ASSERT_NO_THROW(PrintSpool::prepare(home()));
    ASSERT_EQ(::stat(QFile::encodeName(spool()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A file in the spool's place makes prepare throw an error naming the path. waitingJobs then gives
// an empty list instead of failing.
TEST_F(PrintSpoolTest, ASpoolThatIsNoFolderIsRefusedWithItsName)
{
    writeFile(spool(), "a file where the folder belongs");
    try {
        PrintSpool::prepare(home());
        FAIL() << "no error";
    } catch (const VelquinError &error) {
        EXPECT_EQ(error.message(), u"The print spool " + spool() + u" is not a folder.");
    }
    EXPECT_TRUE(PrintSpool::waitingJobs(home()).isEmpty());
}

// Only regular files ending in .job count, listed oldest modification first: b.job, backdated 60
// seconds, comes before a.job. The .tif file, the folder c.job and the symlink d.job are skipped.
TEST_F(PrintSpoolTest, WaitingJobsAreTheRegularJobFilesOldestFirst)
{
    ASSERT_NO_THROW(PrintSpool::prepare(home()));
    writeFile(spool() + u"/b.job", "[TIFF]\r\n");
    writeFile(spool() + u"/a.job", "[TIFF]\r\n");
    // b.job was printed a minute before a.job.
    QFile older(spool() + u"/b.job");
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                  QFileDevice::FileModificationTime));
    older.close();
    writeFile(spool() + u"/a.tif", "pages");
    QDir(spool()).mkdir(QStringLiteral("c.job"));
    QFile::link(spool() + u"/b.job", spool() + u"/d.job");
    EXPECT_EQ(PrintSpool::waitingJobs(home()),
              QStringList({spool() + u"/b.job", spool() + u"/a.job"}));
}

// The user's spool and the folders the installation lists are spools, however they are spelled;
// no other folder passes for one, whatever its name.
TEST_F(PrintSpoolTest, SpoolsAreTheUsersAndTheListedFoldersComparedCanonically)
{
    Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
    ASSERT_NO_THROW(PrintSpool::prepare());
    const QString listed = path(QStringLiteral("printers/laser"));
    const QString relative = path(QStringLiteral("program/spool"));
    const QString other = path(QStringLiteral("photos"));
    for (const QString &folder : {listed, relative, other})
        QDir().mkpath(folder);
    QFile::link(listed, path(QStringLiteral("laser-alias")));
    QFile::link(other, listed + u"/out");
    // The items are split on ';', and blanks and empty items are dropped. The relative 'spool' is
    // taken against the program folder, and the missing folder is still listed.
    writeFile(path(QStringLiteral("program/ini/params.ini")),
              "[APP]\r\nSPOOLDIRS= " + QFile::encodeName(listed) + " ;;spool;" +
                  QFile::encodeName(path(QStringLiteral("missing"))) + "\r\n");
    EXPECT_EQ(PrintSpool::listedFolders(),
              QStringList({listed, relative, path(QStringLiteral("missing"))}));

    struct Case
    {
        QString folder;
        bool spool;
    };
    // Paths are resolved before they are compared, so '..', a trailing slash and a symlink to a
    // spool all match it. A spool's subfolder or parent, a symlink inside a spool that leads
    // elsewhere, and a listed folder that does not exist are not spools.
    const Case cases[] = {
        {PrintSpool::folder(), true},
        {PrintSpool::folder() + u"/../spool/", true},
        {listed, true},
        {relative, true},
        {path(QStringLiteral("laser-alias")), true},
        {listed + u"/../laser", true},
        {path(QStringLiteral("photos/../printers/laser")), true},
        {listed + u"/out", false},
        {listed + u"/..", false},
        {other, false},
        {path(QStringLiteral("missing")), false},
        {PrintSpool::folder() + u"/sub", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PrintSpool::isSpool(c.folder), c.spool) << c.folder.toStdString();

    // Without the entry only the user's own spool is one.
    writeFile(path(QStringLiteral("program/ini/params.ini")), "[APP]\r\n");
    EXPECT_TRUE(PrintSpool::listedFolders().isEmpty());
    EXPECT_FALSE(PrintSpool::isSpool(listed));
    EXPECT_TRUE(PrintSpool::isSpool(PrintSpool::folder()));
}

// isTaken holds only for a missing .job path in a spool, however the path is spelled. An existing
// job, a dangling link, a missing .tif, a path outside the spools and a bare relative name are not
// taken.
TEST_F(PrintSpoolTest, OnlyAGoneJobOfASpoolCountsAsTaken)
{
    // The cabinet skips a job the printer handed over once the starting instance took it from
    // the spool; anything else missing is still an error for the intake to report.
    Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
    const QString spoolOfUser = PrintSpool::folder();
    const QString listed = path(QStringLiteral("printers/laser"));
    QDir().mkpath(listed);
    writeFile(path(QStringLiteral("program/ini/params.ini")),
              "[APP]\r\nSPOOLDIRS=" + QFile::encodeName(listed) + "\r\n");
    ASSERT_NO_THROW(PrintSpool::prepare());
    writeFile(spoolOfUser + u"/waiting.job", "[TIFF]\r\n");
    // The link exists, but its target does not.
    QFile::link(spoolOfUser + u"/nowhere", spoolOfUser + u"/dangling.job");
    struct Case
    {
        QString path;
        bool taken;
    };
    const Case cases[] = {
        {spoolOfUser + u"/gone.job", true},
        {listed + u"/gone.job", true},
        {path(QStringLiteral("printers/laser/../laser/gone.job")), true},
        {spoolOfUser + u"/waiting.job", false},
        {spoolOfUser + u"/dangling.job", false},
        {spoolOfUser + u"/gone.tif", false},
        {path(QStringLiteral("elsewhere/gone.job")), false},
        {QStringLiteral("gone.job"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PrintSpool::isTaken(c.path), c.taken) << c.path.toStdString();
}
