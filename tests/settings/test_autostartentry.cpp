/*
 * Tests the autostart desktop entry: where it is looked for, how its enabled state is read, and
 * what switching it on or off writes. The fixture points XDG_CONFIG_HOME and XDG_CONFIG_DIRS into
 * the test's temporary folder and puts the old values back afterwards. isEnabled() checks the
 * user's entry first, then each system folder in order, and the first file found decides.
 * setEnabled() writes or removes only the user's entry. entryText() and execArgument() give the
 * file text and the quoted Exec value, and one test hands an entry to gio to check that GLib
 * starts the right program.
 */
#include "common/velquinerror.h"
#include "programrun.h"
#include "settings/autostartentry.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

const QByteArray Plain = "[Desktop Entry]\nType=Application\nName=Velquin\nExec=velquin\n";
const QByteArray Hidden = Plain + "Hidden=true\n";

// The user's config folder and two system ones, all in the test's folder.
class AutostartEntryTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_savedHome = qgetenv("XDG_CONFIG_HOME");
        m_savedDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
        // Two colon-separated system folders let the tests check the search order between them.
        qputenv("XDG_CONFIG_DIRS",
                (path(QStringLiteral("xdg1")) + u':' + path(QStringLiteral("xdg2"))).toUtf8());
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", m_savedHome);
        qputenv("XDG_CONFIG_DIRS", m_savedDirs);
    }
    QString user() const { return path(QStringLiteral("config/autostart/velquin.desktop")); }
    QString system(int n) const
    {
        return path(QStringLiteral("xdg%1/autostart/velquin.desktop").arg(n));
    }
    // An empty optional means no file. The old file is always removed first, so each call leaves
    // exactly what it was given, and missing folders are created on demand.
    static void put(const QString &file, const std::optional<QByteArray> &text)
    {
        QFile::remove(file);
        if (text) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            writeFile(file, *text);
        }
    }

    QByteArray m_savedHome;
    QByteArray m_savedDirs;
};

TEST_F(AutostartEntryTest, FoldersFollowTheXdgVariables)
{
    EXPECT_EQ(AutostartEntry::userEntryPath(), user());
    // systemEntryPaths() keeps the order the variable lists its folders in.
    EXPECT_EQ(AutostartEntry::systemEntryPaths(), (QStringList{system(1), system(2)}));

    // Unset, empty or relative: the defaults, ~/.config and /etc/xdg.
    const QString home = QDir::homePath() + QStringLiteral("/.config/autostart/velquin.desktop");
    // Empty and relative values both fall back to the defaults, the same as an unset variable.
    for (const char *value : {"", "relative/config"}) {
        SCOPED_TRACE(value);
        qputenv("XDG_CONFIG_HOME", value);
        qputenv("XDG_CONFIG_DIRS", value);
        EXPECT_EQ(AutostartEntry::userEntryPath(), home);
        EXPECT_EQ(AutostartEntry::systemEntryPaths(),
                  QStringList{QStringLiteral("/etc/xdg/autostart/velquin.desktop")});
    }
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartEntry::userEntryPath(), home);
    // A relative folder among absolute ones is skipped.
    qputenv("XDG_CONFIG_DIRS", ("relative:" + path(QStringLiteral("xdg2"))).toUtf8());
    EXPECT_EQ(AutostartEntry::systemEntryPaths(), QStringList{system(2)});
}

TEST_F(AutostartEntryTest, TheFirstEntryFoundDecides)
{
    using Text = std::optional<QByteArray>;
    struct Case
    {
        const char *name;
        Text user, system1, system2;
        bool enabled;
    };
    // Each case rewrites all three files through put(), so nothing carries over from the previous
    // case. A hidden user entry switches off a system one, and a plain user entry switches on a
    // hidden system one. Only Hidden in the [Desktop Entry] group counts, and blanks around '='
    // and a trailing CR are ignored.
    const Case cases[] = {
        {"no entry", {}, {}, {}, false},
        {"the user's", Plain, {}, {}, true},
        {"the user's, hidden", Hidden, {}, {}, false},
        {"a system-wide one", {}, Plain, {}, true},
        {"in a later system folder", {}, {}, Plain, true},
        {"system-wide, switched off by the user", Hidden, Plain, {}, false},
        {"system-wide hidden, switched on by the user", Plain, Hidden, {}, true},
        {"the first system folder hides the second", {}, Hidden, Plain, false},
        {"Hidden=false", Plain + "Hidden=false\n", {}, {}, true},
        {"Hidden in another group", Plain + "[Desktop Action x]\nHidden=true\n", {}, {}, true},
        {"Hidden with blanks", Plain + "Hidden = true \r\n", {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(user(), c.user);
        put(system(1), c.system1);
        put(system(2), c.system2);
        EXPECT_EQ(AutostartEntry::isEnabled(), c.enabled);
    }
}

TEST_F(AutostartEntryTest, AFolderInPlaceOfTheUsersEntryStartsNothing)
{
    put(system(1), Plain);
    // A folder at the user's entry path counts as found. It therefore blocks the system entry
    // instead of being skipped.
    QDir().mkpath(user());
    EXPECT_FALSE(AutostartEntry::isEnabled());
}

TEST_F(AutostartEntryTest, OnWritesTheUsersEntryAndOffRemovesIt)
{
    // The path contains a space, which shows Exec quoting it while TryExec holds it as it is.
    const AutostartEntry entry(QStringLiteral("/opt/vel quin/lib/velquin/velquin"));
    entry.setEnabled(true);
    EXPECT_EQ(readFile(user()), QByteArray("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Velquin\n"
                                           "Comment=Fax File Cabinet in the system tray\n"
                                           "Exec=\"/opt/vel quin/lib/velquin/velquin\"\n"
                                           "Icon=velquin\n"
                                           "Terminal=false\n"
                                           "X-GNOME-Autostart-enabled=true\n"
                                           "TryExec=/opt/vel quin/lib/velquin/velquin\n"));
    EXPECT_TRUE(AutostartEntry::isEnabled());
    // With no system entry to hide, switching off simply deletes the user's file.
    entry.setEnabled(false);
    EXPECT_FALSE(QFile::exists(user()));
    EXPECT_FALSE(AutostartEntry::isEnabled());
    // Off again: nothing to remove, no error.
    entry.setEnabled(false);
    EXPECT_FALSE(QFile::exists(user()));
}

TEST_F(AutostartEntryTest, OffOverASystemWideEntryHidesIt)
{
    put(system(2), Plain);
    const AutostartEntry entry(QStringLiteral("/usr/lib/velquin/velquin"));
    ASSERT_TRUE(AutostartEntry::isEnabled());
    // A system entry exists here, so switching off cannot just delete a file. It writes a user
    // entry that ends in Hidden=true, keeps Exec and has no TryExec. Switching on again rewrites
    // it without the Hidden line.
    entry.setEnabled(false);
    EXPECT_TRUE(readFile(user()).endsWith("Hidden=true\n"));
    EXPECT_FALSE(readFile(user()).contains("TryExec"));
    EXPECT_TRUE(readFile(user()).contains("Exec=\"/usr/lib/velquin/velquin\"\n"));
    EXPECT_FALSE(AutostartEntry::isEnabled());
    entry.setEnabled(true);
    EXPECT_FALSE(readFile(user()).contains("Hidden"));
    EXPECT_TRUE(AutostartEntry::isEnabled());
}

TEST_F(AutostartEntryTest, ExecQuotesTheProgramFile)
{
    // Inside the double quotes, '"', '`', '$' and '\' each get a backslash and '%' is doubled. The
    // quotes are added even when the path has no space.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/usr/lib/velquin/velquin"),
         QStringLiteral("\"/usr/lib/velquin/velquin\"")},
        {QStringLiteral("/home/a b/velquin"), QStringLiteral("\"/home/a b/velquin\"")},
        {QStringLiteral("/x/\"q\"/`c`/$HOME/velquin"),
         QStringLiteral("\"/x/\\\"q\\\"/\\`c\\`/\\$HOME/velquin\"")},
        {QStringLiteral("/x/100%u/velquin"), QStringLiteral("\"/x/100%%u/velquin\"")},
        {QStringLiteral("/x/a\\b"), QStringLiteral("\"/x/a\\\\b\"")},
    };
    // Traced through: a\b becomes a\\b in the Exec argument. The entry file's own value escaping
    // then doubles each backslash again, so the file holds four, and a line break is written as
    // \n.
    for (const auto &[file, exec] : cases)
        EXPECT_EQ(AutostartEntry::execArgument(file), exec) << file.toStdString();
    // The value's own escapes come on top: a backslash is four in the file, a line break \n.
    EXPECT_TRUE(AutostartEntry(QStringLiteral("/x/a\\b\nc"))
                    .entryText(false)
                    .contains("\nExec=\"/x/a\\\\\\\\b\\nc\"\n"));
    // TryExec carries the path unquoted, so only the file's own escaping applies: two backslashes,
    // plus \n for the line break.
    EXPECT_TRUE(AutostartEntry(QStringLiteral("/x/a\\b\nc"))
                    .entryText(false)
                    .contains("\nTryExec=/x/a\\\\b\\nc\n"));
}

// GLib, which reads the entries of GNOME's autostart, starts the program of the entry from a
// folder whose name holds the format's reserved characters: a doubled % in Exec's program names
// no file for GLib, which would drop the entry, and a single one would start a field code.
TEST_F(AutostartEntryTest, GLibStartsTheProgramOfTheEntry)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    // The names cover a '%' that could start a field code, a doubled '%%' with a space,
    // shell-special characters with a backslash, and a plain name to compare against.
    const QString names[] = {QStringLiteral("100%u"), QStringLiteral("a%%b c"),
                             QStringLiteral("q\"`$HOME\\x"), QStringLiteral("plain")};
    int n = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // Each program gets its own numbered folder and marker file, so the cases cannot see each
        // other's results.
        const QString folder = path(QStringLiteral("programs/%1/").arg(++n) + name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString program = folder + u"/velquin";
        const QString marker = path(QStringLiteral("started-%1").arg(n));
        // The script writes its own path ($0) into the marker, which shows the exact file GLib
        // started.
        writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" >'" + marker.toUtf8() + "'\n");
        ASSERT_TRUE(
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString entry = path(QStringLiteral("velquin-%1.desktop").arg(n));
        writeFile(entry, AutostartEntry(program).entryText(false));

        const TestSupport::ProgramRun run =
            TestSupport::runProgram(gio, {QStringLiteral("launch"), entry});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // gio launch can return before the started script has written the marker, so the test
        // polls for it. On failure it prints the entry text.
        EXPECT_TRUE(TestSupport::waitFor([&] { return QFileInfo(marker).size() > 0; }))
            << readFile(entry).toStdString();
        EXPECT_EQ(QString::fromUtf8(readFile(marker)), program);
    }
}

TEST_F(AutostartEntryTest, AnEntryThatCannotBeWrittenSaysWhich)
{
    // A file where the autostart folder should be.
    put(path(QStringLiteral("config/autostart")), QByteArray("x"));
    const AutostartEntry entry(QStringLiteral("/usr/lib/velquin/velquin"));
    try {
        // Because a plain file sits where the autostart folder belongs, the folder cannot be
        // created and setEnabled(true) must throw.
        entry.setEnabled(true);
        FAIL() << "no error";
    } catch (const VelquinError &error) {
        // The message must contain the path of the folder that could not be created.
        EXPECT_TRUE(error.message().contains(path(QStringLiteral("config/autostart"))))
            << error.what();
    }
}

} // namespace
