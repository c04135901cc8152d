/*
 * Tests the folder setup done at start-up. runStartupSteps takes the program and documents
 * folders, records ProgramDir, DataDir and ServerRoot, reads the installation's ini files, and
 * creates the data folder only when it is missing. The later checkDataFolders call fills in the
 * sub-folders and the address book. Each test runs in a fresh temporary folder from TempDirTest,
 * with an empty program folder made in SetUp. runStartupSteps can be called again within one test
 * and picks up changed ini files each time.
 */
#include "common/folders.h"
#include "platform/codepage.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>

using TestSupport::readFile;
using TestSupport::writeFile;

class FoldersTest : public TestSupport::TempDirTest
{
protected:
    QString program() const { return path(QStringLiteral("program")); }
    QString documents() const { return path(QStringLiteral("documents")); }
    bool isDir(const QString &relative) const { return QFileInfo(path(relative)).isDir(); }
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Only the program folder exists before a test; documents is left for the code under test
        // to make.
        QDir().mkpath(program());
    }
};

TEST_F(FoldersTest, FirstStartCreatesTheDataFolderWithTempThenTheCheckAddsTheRest)
{
    // The data folder does not exist yet, so this first start makes it with only temp inside.
    Folders::runStartupSteps(program(), documents());
    EXPECT_EQ(Folders::ProgramDir(), program() + u'/');
    EXPECT_EQ(Folders::DataDir(), documents() + QStringLiteral("/Velquin/"));
    EXPECT_TRUE(isDir(QStringLiteral("documents/Velquin/temp")));
    EXPECT_FALSE(isDir(QStringLiteral("documents/Velquin/fax")));

    Folders::checkDataFolders();
    EXPECT_TRUE(isDir(QStringLiteral("documents/Velquin/fax")));
    EXPECT_TRUE(isDir(QStringLiteral("documents/Velquin/address")));
    // A newly made address folder gets a one-line address book ending in CRLF.
    EXPECT_EQ(readFile(path(QStringLiteral("documents/Velquin/address/addrs.lst"))),
              QByteArray("Test$@#Number$@#$@#15550100123\r\n"));
}

TEST_F(FoldersTest, ExistingDataFolderIsLeftAloneUntilTheCheck)
{
    QDir().mkpath(documents() + QStringLiteral("/Velquin/address"));
    // An address folder already exists, so the data folder counts as present and startup makes
    // nothing in it.
    Folders::runStartupSteps(program(), documents());
    EXPECT_FALSE(isDir(QStringLiteral("documents/Velquin/temp")));

    Folders::checkDataFolders();
    EXPECT_TRUE(isDir(QStringLiteral("documents/Velquin/temp")));
    // An existing address folder without the book gets no book.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("documents/Velquin/address/addrs.lst"))));
}

TEST_F(FoldersTest, ServerRootComesFromPathIni)
{
    Folders::runStartupSteps(program(), documents());
    // Without path.ini, the server root is /srv/faxsrv/.
    EXPECT_EQ(Folders::ServerRoot(), QStringLiteral("/srv/faxsrv/"));

    const QString root = path(QStringLiteral("srv"));
    // path= is written without a trailing slash; ServerRoot adds one.
    writeFile(program() + QStringLiteral("/path.ini"), "[ini]\r\npath=" + root.toUtf8() + "\r\n");
    Folders::runStartupSteps(program(), documents());
    EXPECT_EQ(Folders::ServerRoot(), root + u'/');
    // No httpd folder there: nothing is created.
    EXPECT_FALSE(isDir(QStringLiteral("srv/httpd")));

    QDir().mkpath(root + QStringLiteral("/httpd"));
    // This time the value ends in a slash, and ServerRoot still holds exactly one. With httpd
    // present, startup builds the temp folder path under wwwroot.
    writeFile(program() + QStringLiteral("/path.ini"), "[ini]\r\npath=" + root.toUtf8() + "/\r\n");
    Folders::runStartupSteps(program(), documents());
    EXPECT_EQ(Folders::ServerRoot(), root + u'/');
    EXPECT_TRUE(isDir(QStringLiteral("srv/httpd/wwwroot/Files/temp")));
}

TEST(WithTrailingBackslash, AppendsOnlyWhenNeeded)
{
    // Appends '/', not a backslash, and leaves an empty string empty rather than turning it into a
    // root.
    EXPECT_EQ(WithTrailingBackslash(QString()), QString());
    EXPECT_EQ(WithTrailingBackslash(QStringLiteral("/e/srv")), QStringLiteral("/e/srv/"));
    EXPECT_EQ(WithTrailingBackslash(QStringLiteral("/e/srv/")), QStringLiteral("/e/srv/"));
}

TEST_F(FoldersTest, TheInstallationNamesTheCodePage)
{
    // Three starts run in order: a known code page is taken, an unknown name leaves the code page
    // chosen by the previous start, and a later valid name replaces it. The second expectation
    // depends on the first start having run.
    writeFile(program() + QStringLiteral("/ini/params.ini"), "[APP]\r\nCODEPAGE=CP1251\r\n");
    Folders::runStartupSteps(program(), documents());
    EXPECT_EQ(CodePage::name(), "CP1251");
    writeFile(program() + QStringLiteral("/ini/params.ini"), "[APP]\r\nCODEPAGE=NO-SUCH\r\n");
    Folders::runStartupSteps(program(), documents());
    EXPECT_EQ(CodePage::name(), "CP1251");
    writeFile(program() + QStringLiteral("/ini/params.ini"), "[APP]\r\nCODEPAGE=WINDOWS-1252\r\n");
    Folders::runStartupSteps(program(), documents());
    EXPECT_EQ(CodePage::name(), "WINDOWS-1252");
}

// The data folder holds the user's private documents: whatever the check finds or makes there
// is the owner's alone, and a folder that already exists keeps what it grants its owner.
TEST_F(FoldersTest, DataFoldersAreTheOwnersAlone)
{
    using std::filesystem::perms;
    const perms ownerAll = perms::owner_all;
    const auto modeOf = [this](const QString &relative) {
        return std::filesystem::status(path(relative).toStdString()).permissions();
    };
    const auto setMode = [this](const QString &relative, perms mode) {
        std::filesystem::permissions(path(relative).toStdString(), mode);
    };
    // Earlier versions made the data folder and "fax" readable by everyone; "temp" was left
    // read-only by its owner.
    const QString data = QStringLiteral("documents/Velquin");
    QDir().mkpath(path(data + QStringLiteral("/fax")));
    QDir().mkpath(path(data + QStringLiteral("/temp")));
    // Loose modes on existing folders: group and others can read and enter the data folder,
    // everyone can do anything in fax, and temp lacks owner write.
    setMode(data, ownerAll | perms::group_read | perms::group_exec | perms::others_read |
                      perms::others_exec);
    setMode(data + QStringLiteral("/fax"), perms::all);
    setMode(data + QStringLiteral("/temp"),
            perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);

    // Both steps run, so the folders from startup and those from the check are all covered.
    Folders::runStartupSteps(program(), documents());
    Folders::checkDataFolders();
    // Group and others lose every bit, while the owner keeps what each existing folder already
    // granted, so temp stays read and execute only. Folders the check creates get full owner
    // rights, and the address book gets owner read and write.
    const struct
    {
        const char *name;
        perms mode;
    } expected[] = {
        {"", ownerAll},
        {"/fax", ownerAll},
        {"/temp", perms::owner_read | perms::owner_exec},
        {"/address", ownerAll},
        {"/address/addrs.lst", perms::owner_read | perms::owner_write},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(modeOf(data + QString::fromUtf8(e.name)), e.mode);
    }
    // temp gets owner write back so removeRecursively can delete what is inside it.
    setMode(data + QStringLiteral("/temp"), ownerAll);

    // A first start makes them so from the beginning.
    QDir(path(data)).removeRecursively();
    // With the data folder gone, startup creates it and temp with owner rights only.
    Folders::runStartupSteps(program(), documents());
    EXPECT_EQ(modeOf(data), ownerAll);
    EXPECT_EQ(modeOf(data + QStringLiteral("/temp")), ownerAll);
}
