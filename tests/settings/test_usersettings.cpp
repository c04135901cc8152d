/*
 * Tests UserSettings: the user's name, company, e-mail, fax number and user name in params.ini,
 * and the password either in a credential store or in that file. The FoldersAndStoreTest fixture
 * supplies m_store, an in-memory store whose mode useStore() sets, so each test chooses whether a
 * store runs, is missing or fails. Password reads and saves answer through callbacks from the
 * event loop, so the helpers wait for them. A save reports failure as a VelquinError inside an
 * exception_ptr. secureFilePassword() is the start-up step that moves a password found in
 * params.ini into the store.
 */
#include "common/folders.h"
#include "common/velquinerror.h"
#include "foldersandstore.h"
#include "settings/usersettings.h"
#include "testsupport.h"

#include <QDir>
#include <QTest>

#include <filesystem>
#include <optional>

using TestSupport::readFile;
using TestSupport::waitFor;
using TestSupport::writeFile;
using Mode = MemoryCredentialStore::Mode;

class UserSettingsTest : public TestSupport::FoldersAndStoreTest
{
protected:
    static QString paramsFile() { return UserSettings::fileName(); }
    void writeParams(const QByteArray &text) { writeFile(paramsFile(), text); }

    PasswordRead readPassword()
    {
        std::optional<PasswordRead> read;
        UserSettings().readPassword(&m_context, [&](const PasswordRead &r) { read = r; });
        EXPECT_FALSE(read); // always answered from the event loop
        EXPECT_TRUE(waitFor([&] { return read.has_value(); }));
        // If the wait times out, the test gets an empty PasswordRead and goes on to report the
        // failure, instead of failing on an empty optional.
        return read.value_or(PasswordRead{});
    }
    // Saves and gives the error text, empty on success.
    QString save(const UserSettingsValues &values)
    {
        bool finished = false;
        QString error;
        // The exception is rethrown only to read its message. A null exception_ptr means success
        // and leaves the error text empty.
        UserSettings::save(values, &m_context, [&](std::exception_ptr e) {
            finished = true;
            try {
                if (e)
                    std::rethrow_exception(e);
            } catch (const VelquinError &v) {
                error = v.message();
            }
        });
        EXPECT_TRUE(waitFor([&] { return finished; }));
        return error;
    }

    QObject m_context;
};

static UserSettingsValues valuesFor(const QString &username, const QString &password)
{
    return {QStringLiteral("Ann Lee"),
            QStringLiteral("Lee & Co"),
            QStringLiteral("ann@example.org"),
            QStringLiteral("5550100"),
            username,
            password};
}

TEST_F(UserSettingsTest, ValuesAreReadAsStoredAndMissingOnesAreEmpty)
{
    // With no params.ini and nothing in the store, every value and the password read as empty.
    UserSettings empty;
    EXPECT_TRUE(empty.name().isEmpty() && empty.username().isEmpty());
    EXPECT_EQ(readPassword().password, QString());

    // Section and key names match regardless of case, as "[sett]" and "name=" show.
    writeParams("[sett]\r\nname=Ann Lee\r\nCOMPANY=Lee & Co\r\nEMAIL=ann@example.org\r\n"
                "MYFAX=5550100\r\nUSERNAME=ann\r\n");
    m_store->entries.insert(QStringLiteral("ann"), QStringLiteral("from store"));
    const UserSettings settings;
    EXPECT_EQ(settings.name(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(settings.company(), QStringLiteral("Lee & Co"));
    EXPECT_EQ(settings.email(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(settings.myFax(), QStringLiteral("5550100"));
    EXPECT_EQ(settings.username(), QStringLiteral("ann"));
    const PasswordRead read = readPassword();
    EXPECT_EQ(read.password, QStringLiteral("from store"));
    EXPECT_FALSE(read.keptInFile);
    EXPECT_TRUE(read.storeError.isEmpty());
}

TEST_F(UserSettingsTest, WhereThePasswordComesFrom)
{
    struct Case
    {
        const char *name;
        Mode mode;
        QByteArray passwLine; // empty: no PASSW in params.ini
        bool inStore;
        QString password;
        bool keptInFile;
        bool storeError;
    };
    // A PASSW entry wins over the store, even when it is empty. keptInFile is true exactly when no
    // store runs, whether or not the file holds a password. With a failing store, storeError is
    // set only in the case without PASSW.
    const Case cases[] = {
        // A PASSW entry is newer than the store: saves that reach the store remove it.
        {"file beats store", Mode::Available, "PASSW=from file", true, "from file", false, false},
        {"empty file entry counts", Mode::Available, "PASSW=", true, "", false, false},
        {"store only", Mode::Available, "", true, "from store", false, false},
        {"nowhere", Mode::Available, "", false, "", false, false},
        {"no store, file", Mode::Unavailable, "PASSW=from file", false, "from file", true, false},
        {"no store, nothing", Mode::Unavailable, "", false, "", true, false},
        {"failing store, file", Mode::Failing, "PASSW=from file", false, "from file", false, false},
        {"failing store only", Mode::Failing, "", true, "", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useStore(c.mode);
        // An empty passwLine leaves only a blank line, so params.ini then has no PASSW key at all.
        writeParams("[SETT]\r\nUSERNAME=ann\r\n" + c.passwLine + "\r\n");
        if (c.inStore)
            m_store->entries.insert(QStringLiteral("ann"), QStringLiteral("from store"));
        const PasswordRead read = readPassword();
        EXPECT_EQ(read.password, c.password);
        EXPECT_EQ(read.keptInFile, c.keptInFile);
        EXPECT_EQ(!read.storeError.isEmpty(), c.storeError);
    }
}

TEST_F(UserSettingsTest, SaveKeepsThePasswordInTheStoreAndMovesAnOldEntryThere)
{
    // A save that reaches the store moves the password there and drops PASSW from the file. The
    // comment line, USERNAME's existing place and the [OTHER] section stay as they were. The keys
    // that were missing are added after USERNAME in the order NAME, COMPANY, EMAIL, MYFAX.
    writeParams("; mine\r\n[SETT]\r\nPASSW=old secret\r\nUSERNAME=ann\r\n[OTHER]\r\nX=1\r\n");
    EXPECT_EQ(save(valuesFor(QStringLiteral("ann"), QStringLiteral("old secret"))), QString());
    EXPECT_EQ(m_store->entries.value(QStringLiteral("ann")), QStringLiteral("old secret"));
    EXPECT_EQ(readFile(paramsFile()), QByteArray("; mine\r\n[SETT]\r\nUSERNAME=ann\r\n"
                                                 "NAME=Ann Lee\r\nCOMPANY=Lee & Co\r\n"
                                                 "EMAIL=ann@example.org\r\nMYFAX=5550100\r\n"
                                                 "[OTHER]\r\nX=1\r\n"));
}

TEST_F(UserSettingsTest, NewFileGetsTheKeysInOrderWithAndWithoutAStore)
{
    EXPECT_EQ(save(valuesFor(QStringLiteral("ann"), QStringLiteral("pw"))), QString());
    EXPECT_EQ(readFile(paramsFile()),
              QByteArray("[SETT]\r\nNAME=Ann Lee\r\nCOMPANY=Lee & Co\r\nEMAIL=ann@example.org\r\n"
                         "MYFAX=5550100\r\nUSERNAME=ann\r\n"));

    // Without a store, the password stays in the file as the last key, and the file becomes
    // readable and writable by its owner only.
    QFile::remove(paramsFile());
    useStore(Mode::Unavailable);
    EXPECT_EQ(save(valuesFor(QStringLiteral("ann"), QStringLiteral("pw"))), QString());
    EXPECT_EQ(readFile(paramsFile()),
              QByteArray("[SETT]\r\nNAME=Ann Lee\r\nCOMPANY=Lee & Co\r\nEMAIL=ann@example.org\r\n"
                         "MYFAX=5550100\r\nUSERNAME=ann\r\nPASSW=pw\r\n"));
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(paramsFile().toStdString()).permissions(),
              perms::owner_read | perms::owner_write);
}

TEST_F(UserSettingsTest, ARenamedAccountLeavesNoPasswordUnderTheOldName)
{
    writeParams("[SETT]\r\nUSERNAME=ann\r\n");
    m_store->entries.insert(QStringLiteral("ann"), QStringLiteral("pw"));
    m_store->entries.insert(QStringLiteral("someone else"), QStringLiteral("theirs"));
    EXPECT_EQ(save(valuesFor(QStringLiteral("annie"), QStringLiteral("pw2"))), QString());
    // The old name's entry is removed in the background, so the test waits for it to disappear.
    // Another account's entry is left alone.
    ASSERT_TRUE(waitFor([&] { return !m_store->entries.contains(QStringLiteral("ann")); }));
    EXPECT_EQ(m_store->entries.value(QStringLiteral("annie")), QStringLiteral("pw2"));
    EXPECT_EQ(m_store->entries.value(QStringLiteral("someone else")), QStringLiteral("theirs"));

    // An emptied password removes the entry instead of keeping an empty one.
    EXPECT_EQ(save(valuesFor(QStringLiteral("annie"), QString())), QString());
    EXPECT_FALSE(m_store->entries.contains(QStringLiteral("annie")));
    EXPECT_EQ(readPassword().password, QString());
}

TEST_F(UserSettingsTest, FailuresLeaveParamsIniAsItWas)
{
    const QByteArray before = "[SETT]\r\nUSERNAME=ann\r\nPASSW=old\r\n";
    writeParams(before);
    // A failing store stops the save before params.ini is touched. The store's own text follows
    // the fixed prefix of the message.
    useStore(Mode::Failing);
    EXPECT_EQ(save(valuesFor(QStringLiteral("ann"), QStringLiteral("new"))),
              QStringLiteral("The password could not be kept in the system's credential store: "
                             "The keyring is locked"));
    EXPECT_EQ(readFile(paramsFile()), before);

    // params.ini that cannot be written (here: a folder stands in its place).
    QFile::remove(paramsFile());
    // A folder at the file's path makes the write fail whether or not a store runs, and the
    // message names the file.
    QDir().mkpath(paramsFile());
    for (Mode mode : {Mode::Available, Mode::Unavailable}) {
        useStore(mode);
        EXPECT_EQ(save(valuesFor(QStringLiteral("ann"), QStringLiteral("new"))),
                  QStringLiteral("Unable to write to ") + paramsFile());
    }
}

// A password an earlier version left in params.ini is taken out of the file at start-up; where
// it has to stay, the file becomes the user's alone. It never appears in a log message.
TEST_F(UserSettingsTest, StartUpMovesAPasswordOutOfParamsIni)
{
    using std::filesystem::perms;
    const perms ownerOnly = perms::owner_read | perms::owner_write;
    const perms readable = ownerOnly | perms::group_read | perms::others_read;
    const QByteArray withPassword = "[SETT]\r\nUSERNAME=ann\r\nPASSW=old secret\r\nNAME=Ann\r\n";
    // When the store takes the password, the PASSW line goes and the rest keeps its order. When it
    // cannot, the password stays and the file becomes owner-only. With no password in the file,
    // nothing changes, not even the permissions.
    const struct
    {
        const char *name;
        Mode mode;
        QByteArray before;
        QByteArray after;
        bool inStore;
        perms fileMode;
    } cases[] = {
        {"a store runs", Mode::Available, withPassword, "[SETT]\r\nUSERNAME=ann\r\nNAME=Ann\r\n",
         true, ownerOnly},
        {"no store", Mode::Unavailable, withPassword, withPassword, false, ownerOnly},
        {"the store refuses", Mode::Failing, withPassword, withPassword, false, ownerOnly},
        {"no password in the file", Mode::Available, "[SETT]\r\nUSERNAME=ann\r\n",
         "[SETT]\r\nUSERNAME=ann\r\n", false, readable},
    };

    // QtMessageHandler is a plain function pointer, so the lambda cannot capture anything;
    // messages are collected in a static list instead.
    static QStringList logged;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { logged.append(text); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useStore(c.mode);
        writeParams(c.before);
        // Each case starts from a file that group and others can read, so any change to owner-only
        // comes from secureFilePassword().
        std::filesystem::permissions(paramsFile().toStdString(), readable);

        bool finished = false;
        std::exception_ptr error;
        UserSettings::secureFilePassword(&m_context, [&](std::exception_ptr e) {
            finished = true;
            error = e;
        });
        EXPECT_FALSE(finished); // always answered from the event loop
        ASSERT_TRUE(waitFor([&] { return finished; }));
        // Neither a missing nor a refusing store is an error here, because the password is then
        // kept in the owner-only file.
        EXPECT_FALSE(error);
        EXPECT_EQ(readFile(paramsFile()), c.after);
        EXPECT_EQ(m_store->entries.value(QStringLiteral("ann")),
                  c.inStore ? QStringLiteral("old secret") : QString());
        EXPECT_EQ(std::filesystem::status(paramsFile().toStdString()).permissions(), c.fileMode);
        // The password in the store or the file is the one every reader gets.
        EXPECT_EQ(readPassword().password,
                  c.before == withPassword ? QStringLiteral("old secret") : QString());
    }
    qInstallMessageHandler(previous);
    // Every message logged across all cases is searched for the password text.
    EXPECT_FALSE(logged.join(u'\n').contains(QStringLiteral("secret")))
        << logged.join(u'\n').toStdString();
}
