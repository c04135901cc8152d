#include "faxfixture.h"
#include "programrun.h"
#include "register/faxregister.h"
#include "registertestdata.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using RegisterTestData::key;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// A user the test makes links for; nobody logs in as it.
constexpr uid_t OtherUser = 4242;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// What lstat says of a name.
struct stat lstatOf(const QString &path)
{
    struct stat status
    {
    };
    EXPECT_EQ(::lstat(encoded(path).constData(), &status), 0) << path.toStdString();
    return status;
}

void makeLink(const QString &target, const QString &link, uid_t owner)
{
    ASSERT_EQ(::symlink(encoded(target).constData(), encoded(link).constData()), 0);
    ASSERT_EQ(::lchown(encoded(link).constData(), owner, gid_t(-1)), 0);
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

// The names a user may give velquin-contacts export and velquin-report --output: links other
// users planted in a shared folder, pipes, devices, folders and files of the user's own. Each
// case is tried with both tools, as the user of a HOME of the test's own. The test makes links
// owned by another user with lchown, so it runs as root (as the test machines do).
class ExportTargetsTest : public TestSupport::TempDirTest
{
protected:
    QString data() const { return path(QStringLiteral("home/Documents/Velquin/")); }

    void SetUp() override
    {
        TempDirTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "links of another user need root to make";
        ASSERT_TRUE(QDir().mkpath(data() + u"temp"));
        ASSERT_TRUE(QDir().mkpath(data() + u"address"));
        writeFile(data() + u"address/addrs.lst", "Ann$@#Lee$@#$@#4930123455\r\n");
        FaxRegister faxData(data() + u"fax/faxdata.xml");
        faxData.LoadFaxData();
        ASSERT_TRUE(faxData.append(RegisterTestData::record(key(1), 0)));
        ASSERT_TRUE(FaxFixture::writeTiff(data() + u"temp/" + key(1) + u".TIF",
                                          {FaxFixture::Picture::bilevel(1728, 300)}));
        // A shared folder as /tmp is: sticky and everyone may write to it.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("shared"))));
        ASSERT_EQ(::chmod(encoded(path(QStringLiteral("shared"))).constData(), 01777), 0);
    }

    TestSupport::ProgramRun run(const QString &tool, const QStringList &arguments)
    {
        TestSupport::ProgramOptions options;
        const QString home = path(QStringLiteral("home"));
        options.environment.insert(QStringLiteral("HOME"), home);
        options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + u"/.config");
        return TestSupport::runProgram(TestSupport::toolPath(tool), arguments, options);
    }
};

TEST_F(ExportTargetsTest, LinksPipesDevicesAndFilesAsTargetsOfBothTools)
{
    const QString shared = path(QStringLiteral("shared"));
    // The user's own file that a planted link points at.
    const QString victim = path(QStringLiteral("home/precious"));
    const QByteArray precious = "the user's own words\n";

    enum class Outcome
    {
        Written,
        Refused
    };
    struct Case
    {
        const char *name;
        // Makes what the name is; the name ends in the tool's suffix.
        std::function<void(const QString &name)> make;
        Outcome outcome;
        const char *says; // in the refusal
        // The file that is written when the name is followed, and its mode afterwards (0: the
        // mode of a new file).
        QString written;
        mode_t mode = 0;
    };
    const Case cases[] = {
        {"another user's link in a shared folder",
         [&](const QString &name) { makeLink(victim, name, OtherUser); },
         Outcome::Refused,
         "another user made in",
         {}},
        {"the user's own link in a shared folder",
         [&](const QString &name) { makeLink(victim, name, ::geteuid()); }, Outcome::Written,
         nullptr, victim, 0640},
        {"the folder owner's link in a shared folder of another user",
         [&](const QString &name) {
             const QString folder = QFileInfo(name).path();
             ASSERT_EQ(::chown(encoded(folder).constData(), OtherUser, gid_t(-1)), 0);
             makeLink(victim, name, OtherUser);
         },
         Outcome::Written, nullptr, victim, 0640},
        {"another user's link in a folder that is not sticky",
         [&](const QString &name) {
             const QString folder = QFileInfo(name).path();
             ASSERT_EQ(::chmod(encoded(folder).constData(), 0777), 0);
             makeLink(victim, name, OtherUser);
         },
         Outcome::Written, nullptr, victim, 0640},
        {"the user's link to another user's link in the shared folder",
         [&](const QString &name) {
             const QString second = name + u".second";
             makeLink(victim, second, OtherUser);
             makeLink(second, name, ::geteuid());
         },
         Outcome::Refused,
         "another user made in",
         {}},
        {"a pipe",
         [&](const QString &name) { ASSERT_EQ(::mkfifo(encoded(name).constData(), 0666), 0); },
         Outcome::Refused,
         "is a pipe",
         {}},
        {"a device, as /dev/full is",
         [&](const QString &name) {
             // The device of /dev/full, made here so that no fault can touch the real one.
             ASSERT_EQ(::mknod(encoded(name).constData(), S_IFCHR | 0666, makedev(1, 7)), 0);
         },
         Outcome::Refused,
         "is a device",
         {}},
        {"the user's link to a device",
         [&](const QString &name) {
             const QString device = path(QStringLiteral("home/full"));
             if (!QFileInfo::exists(device)) {
                 ASSERT_EQ(::mknod(encoded(device).constData(), S_IFCHR | 0666, makedev(1, 7)), 0);
             }
             makeLink(device, name, ::geteuid());
         },
         Outcome::Refused,
         "is a device",
         {}},
        {"a folder",
         [&](const QString &name) { ASSERT_TRUE(QDir().mkpath(name)); },
         Outcome::Refused,
         "is a folder",
         {}},
        {"a file of mode 0604",
         [&](const QString &name) {
             writeFile(name, "old");
             ASSERT_EQ(::chmod(encoded(name).constData(), 0604), 0);
         },
         Outcome::Written, nullptr, QStringLiteral("="), 0604},
        {"a new file", [](const QString &) {}, Outcome::Written, nullptr, QStringLiteral("="), 0},
    };

    const struct
    {
        QString tool;
        const char *suffix;
        mode_t newMode; // the mode a new file gets
        QByteArray starts;
        QStringList arguments(const QString &name) const
        {
            return tool == u"velquin-contacts" ? QStringList{QStringLiteral("export"), name}
                                               : QStringList{QStringLiteral("--key"), key(1),
                                                             QStringLiteral("--output"), name};
        }
    } tools[] = {
        // The address book is private, and so is a new export of it.
        {QStringLiteral("velquin-contacts"), ".csv", 0600,
         "\xEF\xBB\xBF"
         "First Name"},
        {QStringLiteral("velquin-report"), ".pdf", mode_t(0666 & ~currentUmask()), "%PDF-"},
    };

    int round = 0;
    for (const auto &tool : tools) {
        for (const Case &c : cases) {
            SCOPED_TRACE(tool.tool.toStdString() + ": " + c.name);
            // Each case has a shared folder and a user's file of its own.
            const QString folder = shared + u'/' + QString::number(++round);
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(encoded(folder).constData(), 01777), 0);
            writeFile(victim, precious);
            ASSERT_EQ(::chmod(encoded(victim).constData(), 0640), 0);
            const QString name = folder + u"/out" + QLatin1String(tool.suffix);
            c.make(name);
            struct stat before
            {
            };
            const bool existed = ::lstat(encoded(name).constData(), &before) == 0;

            const TestSupport::ProgramRun result = run(tool.tool, tool.arguments(name));
            const QString err = QString::fromLocal8Bit(result.err);
            if (c.outcome == Outcome::Refused) {
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
                EXPECT_EQ(err.count(u'\n'), 1) << err.toStdString();
                // The name is what it was, and the user's file too.
                const struct stat after = lstatOf(name);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(readFile(victim), precious);
            } else {
                EXPECT_EQ(result.exitCode, 0) << err.toStdString();
                const QString written = c.written == u"=" ? name : c.written;
                EXPECT_TRUE(readFile(written).startsWith(tool.starts));
                EXPECT_EQ(lstatOf(written).st_mode & 07777, c.mode ? c.mode : tool.newMode);
                // A link that was followed stays a link.
                EXPECT_EQ(S_ISLNK(lstatOf(name).st_mode), existed && S_ISLNK(before.st_mode));
            }
            // Nothing is left beside it.
            EXPECT_EQ(QDir(folder)
                          .entryList(QDir::Hidden | QDir::AllEntries | QDir::System |
                                     QDir::NoDotAndDotDot)
                          .filter(QStringLiteral(".out"))
                          .size(),
                      0);
        }
    }
}
