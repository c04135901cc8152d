/*
 * Tests the settings dialog by finding its widgets by object name, typing into them and pressing
 * its buttons. The fixture gives each test its own folders and a credential store whose entries
 * the tests read and change directly. It also points the desktop's system autostart folder into
 * the test folder and clears the user's autostart folder. Most tests call open(), which waits
 * until the stored password has been read, and then type() and save(); save() waits until the
 * dialog closes or asks for a message box. Results are checked in three places: the bytes of
 * params.ini, the store's entries and the autostart desktop entry.
 */
#include "common/folders.h"
#include "dialogs/frmsettings.h"
#include "dialogs/messagedlg.h"
#include "foldersandstore.h"
#include "messageboxes.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

using TestSupport::readFile;
using TestSupport::waitFor;
using TestSupport::writeFile;
using Mode = MemoryCredentialStore::Mode;

class FrmSettingsTest : public TestSupport::FoldersAndStoreTest
{
protected:
    void SetUp() override
    {
        FoldersAndStoreTest::SetUp();
        // The title set here is the one expected on the write-failure message box and inside the
        // start-at-login check box text.
        SetApplicationTitle(QStringLiteral("Velquin"));
        // The desktop's autostart folders, the user's and the system's, in the test's folder.
        m_savedConfigDirs = qgetenv("XDG_CONFIG_DIRS");
        // The old value is kept first so TearDown can put it back for later tests in the same
        // process. With this single folder, a system-wide entry is a file under xdg/autostart in
        // the test folder.
        qputenv("XDG_CONFIG_DIRS", path(QStringLiteral("xdg")).toUtf8());
        // Each test starts with no user autostart entry, so the start-at-login box is off unless
        // the test writes an entry.
        QDir(path(QStringLiteral("config/autostart"))).removeRecursively();
    }
    void TearDown() override
    {
        // The dialog is destroyed before the base fixture's teardown runs, so it no longer exists
        // when the folders and store are put away.
        m_form.reset();
        qputenv("XDG_CONFIG_DIRS", m_savedConfigDirs);
        FoldersAndStoreTest::TearDown();
    }
    // XDG_CONFIG_HOME is the test's own, so the user's entry is under it.
    static QString userEntry()
    {
        return qEnvironmentVariable("XDG_CONFIG_HOME") +
               QStringLiteral("/autostart/velquin.desktop");
    }
    QCheckBox *startAtLogin() const
    {
        // This returns null when no check box has that object name, so a renamed widget fails at
        // the first use.
        return m_form->findChild<QCheckBox *>(QStringLiteral("chkStartAtLogin"));
    }

    QString paramsFile() const { return path(QStringLiteral("docs/Velquin/params.ini")); }

    // Opens a new dialog, as its openers do, and waits until the password has been read.
    void open()
    {
        // Built without a connection-test factory, so the Test Connection button stays hidden, as
        // the last test checks for a dialog made this way.
        m_form = std::make_unique<TfrmSettings>();
        m_form->show();
        // Save is enabled only after the password has been read from the store. An ASSERT in a
        // helper returns from open() only, so callers go on after a failed wait.
        ASSERT_TRUE(waitFor([&] { return button(QStringLiteral("btnSave"))->isEnabled(); }));
    }
    QLineEdit *edit(const QString &name) const { return m_form->findChild<QLineEdit *>(name); }
    QPushButton *button(const QString &name) const
    {
        return m_form->findChild<QPushButton *>(name);
    }
    QLabel *label(const QString &name) const { return m_form->findChild<QLabel *>(name); }
    void type(const QString &editName, const QString &text)
    {
        // Selecting all first makes the keystrokes replace the current text instead of adding to
        // it.
        edit(editName)->selectAll();
        QTest::keyClicks(edit(editName), text);
    }
    // Presses Save and waits until the dialog has closed or said why not.
    void save()
    {
        // The count is taken before the click so that only a box asked for by this save counts,
        // even when earlier boxes are still recorded.
        const auto asked = m_boxes.asked.size();
        button(QStringLiteral("btnSave"))->click();
        // Either outcome ends the wait: a closed dialog means the save succeeded, and a new
        // recorded box means it was refused or failed.
        ASSERT_TRUE(waitFor([&] { return !m_form->isVisible() || m_boxes.asked.size() > asked; }));
    }

    // Each open() replaces the previous dialog, which destroys it.
    std::unique_ptr<TfrmSettings> m_form;
    // Records each message box the dialog asks for, with its title, type, buttons and text,
    // instead of showing it.
    TestSupport::MessageBoxes m_boxes;
    QByteArray m_savedConfigDirs;
};

TEST_F(FrmSettingsTest, DesignTexts)
{
    open();
    EXPECT_EQ(m_form->objectName(), QStringLiteral("frmSettings"));
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(m_form->findChild<QGroupBox *>(QStringLiteral("GroupBox1"))->title(),
              QStringLiteral(" Cover Page Information "));
    EXPECT_EQ(m_form->findChild<QGroupBox *>(QStringLiteral("GroupBox2"))->title(),
              QStringLiteral(" Authorization "));
    // Each edit's label is found through its buddy, so this checks that each label is paired with
    // the right edit, not only that the texts exist.
    const std::pair<const char *, const char *> fields[] = {
        {"NameEdit", "Full Name"},
        {"CompanyEdit", "Company"},
        {"EmailEdit", "Your Email Address "},
        {"MyFaxEdit", "Your Fax Number"},
        {"UsernameEdit", "User Name"},
        {"PasswordEdit", "Password"},
    };
    for (const auto &[editName, text] : fields) {
        QLineEdit *box = edit(QString::fromLatin1(editName));
        ASSERT_NE(box, nullptr) << editName;
        const QList<QLabel *> labels = m_form->findChildren<QLabel *>();
        const auto buddy = std::find_if(labels.begin(), labels.end(),
                                        [box](QLabel *l) { return l->buddy() == box; });
        ASSERT_NE(buddy, labels.end()) << editName;
        EXPECT_EQ((*buddy)->text(), QString::fromLatin1(text));
    }
    // The edit and its label must carry the same tooltip.
    const QString hint = QStringLiteral("Password you received from Zentaro upon signup");
    EXPECT_EQ(edit(QStringLiteral("PasswordEdit"))->toolTip(), hint);
    EXPECT_EQ(label(QStringLiteral("Label6"))->toolTip(), hint);
    EXPECT_EQ(edit(QStringLiteral("PasswordEdit"))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(button(QStringLiteral("btnSave"))->text(), QStringLiteral("Save"));
    EXPECT_TRUE(button(QStringLiteral("btnSave"))->isDefault());
    EXPECT_EQ(button(QStringLiteral("btnClose"))->text(), QStringLiteral("Close"));
    // With the fixture's default store, the notice about an unprotected password stays hidden.
    EXPECT_FALSE(label(QStringLiteral("lblPasswordNotice"))->isVisible());
}

TEST_F(FrmSettingsTest, BothAuthorizationBoxesEmptyRefusesAndWritesNothing)
{
    // The file has an empty USERNAME, so both authorization boxes open empty.
    const QByteArray before = "[SETT]\r\nNAME=Ann\r\nUSERNAME=\r\n";
    writeFile(paramsFile(), before);
    open();
    type(QStringLiteral("CompanyEdit"), QStringLiteral("Lee & Co"));
    save();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].title, QStringLiteral("Error"));
    EXPECT_EQ(m_boxes.asked[0].type, MsgDlgType::Error);
    EXPECT_EQ(m_boxes.asked[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(m_boxes.asked[0].text,
              QStringLiteral("You have to fill your authorization informations first"));
    EXPECT_TRUE(m_form->isVisible());
    // The file is byte for byte unchanged and the store is empty, so the refusal comes before
    // anything is written.
    EXPECT_EQ(readFile(paramsFile()), before);
    EXPECT_TRUE(m_store->entries.isEmpty());
}

TEST_F(FrmSettingsTest, OneAuthorizationBoxFilledIsEnough)
{
    struct Case
    {
        const char *name;
        Mode mode;
        QString username;
        QString password;
        QByteArray file;
    };
    // Three cases: with a store and no password, no PASSW line is written at all; without a store,
    // an empty PASSW line is still written; with a store and only a password, the file gets an
    // empty USERNAME and the store keeps the password under the empty user name.
    const Case cases[] = {
        {"user name only", Mode::Available, QStringLiteral("ann"), QString(),
         "[SETT]\r\nNAME=Ann Lee\r\nCOMPANY=Lee & Co\r\nEMAIL=ann@example.org\r\n"
         "MYFAX=5550100\r\nUSERNAME=ann\r\n"},
        {"user name only, no store", Mode::Unavailable, QStringLiteral("ann"), QString(),
         "[SETT]\r\nNAME=Ann Lee\r\nCOMPANY=Lee & Co\r\nEMAIL=ann@example.org\r\n"
         "MYFAX=5550100\r\nUSERNAME=ann\r\nPASSW=\r\n"},
        {"password only", Mode::Available, QString(), QStringLiteral("s3cret"),
         "[SETT]\r\nNAME=Ann Lee\r\nCOMPANY=Lee & Co\r\nEMAIL=ann@example.org\r\n"
         "MYFAX=5550100\r\nUSERNAME=\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no params.ini, so the file holds only what this case saved.
        QFile::remove(paramsFile());
        // The store mode must be chosen before open(), because the dialog reads the password when
        // it is shown.
        useStore(c.mode);
        // m_boxes outlives each case, so it is emptied here for the check that no box was asked
        // for.
        m_boxes.asked.clear();
        open();
        type(QStringLiteral("NameEdit"), QStringLiteral("Ann Lee"));
        type(QStringLiteral("CompanyEdit"), QStringLiteral("Lee & Co"));
        type(QStringLiteral("EmailEdit"), QStringLiteral("ann@example.org"));
        type(QStringLiteral("MyFaxEdit"), QStringLiteral("5550100"));
        type(QStringLiteral("UsernameEdit"), c.username);
        type(QStringLiteral("PasswordEdit"), c.password);
        save();
        EXPECT_TRUE(m_boxes.asked.isEmpty());
        EXPECT_EQ(m_form->result(), QDialog::Accepted);
        EXPECT_EQ(readFile(paramsFile()), c.file);
        // An empty password must leave the store untouched. Otherwise the password is filed under
        // the typed user name, which is the empty string in the password-only case.
        if (c.password.isEmpty())
            EXPECT_TRUE(m_store->entries.isEmpty());
        else
            EXPECT_EQ(m_store->entries.value(c.username), c.password);
    }
}

TEST_F(FrmSettingsTest, CloseWritesNothingAndTheNextOpeningShowsWhatIsStored)
{
    const QByteArray before = "[SETT]\r\nNAME=Ann Lee\r\nCOMPANY=Lee & Co\r\nEMAIL=a@b.org\r\n"
                              "MYFAX=5550100\r\nUSERNAME=ann\r\n";
    writeFile(paramsFile(), before);
    m_store->entries.insert(QStringLiteral("ann"), QStringLiteral("pw"));
    open();
    type(QStringLiteral("CompanyEdit"), QStringLiteral("Other Ltd"));
    type(QStringLiteral("PasswordEdit"), QStringLiteral("changed"));
    // Close rejects the dialog even though the edits were changed.
    button(QStringLiteral("btnClose"))->click();
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_EQ(m_form->result(), QDialog::Rejected);

    open();
    type(QStringLiteral("CompanyEdit"), QStringLiteral("Other Ltd"));
    // Closing by the title bar must behave like the Close button.
    m_form->close(); // the title bar's close box
    EXPECT_FALSE(m_form->isVisible());
    // Queued events run here, so anything the close had queued would already have happened before
    // the file and store are checked.
    TestSupport::runQueued();
    EXPECT_EQ(readFile(paramsFile()), before);
    EXPECT_EQ(m_store->entries.value(QStringLiteral("ann")), QStringLiteral("pw"));

    // The third opening must show the file's values, plus the password read from the store, not
    // the edits made in the two discarded openings.
    open();
    const std::pair<const char *, const char *> shown[] = {
        {"NameEdit", "Ann Lee"},  {"CompanyEdit", "Lee & Co"}, {"EmailEdit", "a@b.org"},
        {"MyFaxEdit", "5550100"}, {"UsernameEdit", "ann"},     {"PasswordEdit", "pw"},
    };
    for (const auto &[name, text] : shown)
        EXPECT_EQ(edit(QString::fromLatin1(name))->text(), QString::fromLatin1(text)) << name;
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

TEST_F(FrmSettingsTest, PasswordFromAnOldParamsIniMovesToTheStoreAtTheNextSave)
{
    // A password kept in params.ini, with no store entry, is still shown at opening.
    writeFile(paramsFile(), "[SETT]\r\nUSERNAME=ann\r\nPASSW=old secret\r\n");
    open();
    EXPECT_EQ(edit(QStringLiteral("PasswordEdit"))->text(), QStringLiteral("old secret"));
    EXPECT_FALSE(label(QStringLiteral("lblPasswordNotice"))->isVisible());
    EXPECT_TRUE(m_store->entries.isEmpty()); // opening alone moves nothing
    save();
    EXPECT_EQ(m_form->result(), QDialog::Accepted);
    EXPECT_EQ(m_store->entries.value(QStringLiteral("ann")), QStringLiteral("old secret"));
    // After the save, neither the key nor the old value is left anywhere in the file.
    EXPECT_FALSE(readFile(paramsFile()).contains("PASSW"));
    EXPECT_FALSE(readFile(paramsFile()).contains("old secret"));
}

TEST_F(FrmSettingsTest, WithoutAStoreTheDialogSaysSoAndTheFileIsTheUsersAlone)
{
    // Without a store, the notice is shown and the password has to go into the file.
    useStore(Mode::Unavailable);
    open();
    QLabel *notice = label(QStringLiteral("lblPasswordNotice"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("unprotected")));
    type(QStringLiteral("UsernameEdit"), QStringLiteral("ann"));
    type(QStringLiteral("PasswordEdit"), QStringLiteral("s3cret"));
    save();
    EXPECT_EQ(m_form->result(), QDialog::Accepted);
    // PASSW follows USERNAME at the end of the section.
    EXPECT_TRUE(readFile(paramsFile()).endsWith("USERNAME=ann\r\nPASSW=s3cret\r\n"));
    using std::filesystem::perms;
    // Because the password is in plain text, the file is left readable and writable by its owner
    // only, with no group or other bits.
    EXPECT_EQ(std::filesystem::status(paramsFile().toStdString()).permissions(),
              perms::owner_read | perms::owner_write);
}

TEST_F(FrmSettingsTest, AFailedWriteIsShownAndTheDialogStaysOpen)
{
    open();
    // Made after open(), so loading is unaffected and only the save fails.
    QDir().mkpath(paramsFile()); // a folder where params.ini should be: it cannot be written
    type(QStringLiteral("UsernameEdit"), QStringLiteral("ann"));
    save();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].title, QStringLiteral("Velquin"));
    EXPECT_EQ(m_boxes.asked[0].type, MsgDlgType::Error);
    // The message names the full path that could not be written.
    EXPECT_EQ(m_boxes.asked[0].text, QStringLiteral("Unable to write to ") + paramsFile());
    EXPECT_TRUE(m_form->isVisible());
    // Save and the edits are usable again after the failure, so the user can correct the problem
    // and save again.
    EXPECT_TRUE(button(QStringLiteral("btnSave"))->isEnabled());
    EXPECT_TRUE(edit(QStringLiteral("UsernameEdit"))->isEnabled());
}

TEST_F(FrmSettingsTest, ASaveUnderWayIsNotCancelledHalfWay)
{
    open();
    type(QStringLiteral("UsernameEdit"), QStringLiteral("ann"));
    type(QStringLiteral("PasswordEdit"), QStringLiteral("pw"));
    // The click is not waited for, so the reject below arrives while the save is still in
    // progress.
    button(QStringLiteral("btnSave"))->click();
    // Escape or the close box while the store is still writing: closing now would leave the
    // password stored and params.ini unwritten.
    m_form->reject();
    // The reject is ignored while saving: the dialog stays open and later closes as accepted.
    EXPECT_TRUE(m_form->isVisible());
    ASSERT_TRUE(waitFor([&] { return !m_form->isVisible(); }));
    EXPECT_EQ(m_form->result(), QDialog::Accepted);
    EXPECT_TRUE(readFile(paramsFile()).contains("USERNAME=ann"));
    EXPECT_EQ(m_store->entries.value(QStringLiteral("ann")), QStringLiteral("pw"));
}

TEST_F(FrmSettingsTest, AStoreThatCannotBeReadKeepsSaveOff)
{
    writeFile(paramsFile(), "[SETT]\r\nUSERNAME=ann\r\nNAME=Ann\r\n");
    useStore(Mode::Failing);
    // Built by hand rather than with open(), because open() waits for Save to become enabled,
    // which never happens with a failing store.
    m_form = std::make_unique<TfrmSettings>();
    m_form->show();
    // Exactly one error box is expected, raised by the failed read.
    ASSERT_TRUE(waitFor([&] { return m_boxes.asked.size() == 1; }));
    EXPECT_EQ(m_boxes.asked[0].type, MsgDlgType::Error);
    EXPECT_TRUE(m_boxes.asked[0].text.contains(QStringLiteral("The keyring is locked")));
    // Saving now would replace the stored password with an empty one.
    EXPECT_FALSE(button(QStringLiteral("btnSave"))->isEnabled());
    // The params.ini values are still loaded, even though the password could not be read.
    EXPECT_EQ(edit(QStringLiteral("NameEdit"))->text(), QStringLiteral("Ann"));
}

TEST_F(FrmSettingsTest, PastedLineBreaksNeverReachTheValues)
{
    open();
    QLineEdit *password = edit(QStringLiteral("PasswordEdit"));
    // Text after the first line break is dropped, so a pasted value cannot add its own key line to
    // params.ini.
    password->insert(QStringLiteral("s3cret\r\nUSERNAME=other"));
    EXPECT_EQ(password->text(), QStringLiteral("s3cret"));
    QLineEdit *name = edit(QStringLiteral("NameEdit"));
    name->setText(QStringLiteral("AB"));
    name->setCursorPosition(1);
    // Worked example: inserting "x\n[COMM]" at position 1 of "AB" keeps only "x", giving "AxB"
    // with the text around the cursor untouched.
    name->insert(QStringLiteral("x\n[COMM]"));
    EXPECT_EQ(name->text(), QStringLiteral("AxB"));
}

TEST_F(FrmSettingsTest, TranslationAppliesWhenShown)
{
    // The translation file in the program folder is read when the dialog is shown. Its [Misc]
    // entry replaces the refusal message, and the "*|*" mark becomes a line break.
    writeFile(path(QStringLiteral("program/translation.ini")),
              "[frmSettings]\r\n"
              "frmSettings.Caption=Einstellungen\r\n"
              "frmSettings.Label1.Caption=Vollst\xE4ndiger Name\r\n"
              "frmSettings.PasswordEdit.Hint=Ihr Kennwort\r\n"
              "frmSettings.btnSave.Caption=Speichern\r\n"
              "[Misc]\r\n"
              "FillAuthorization=Bitte zuerst*|*die Anmeldedaten eingeben\r\n");
    open();
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(label(QStringLiteral("Label1"))->text(), QStringLiteral("Vollst\u00E4ndiger Name"));
    EXPECT_EQ(edit(QStringLiteral("PasswordEdit"))->toolTip(), QStringLiteral("Ihr Kennwort"));
    EXPECT_EQ(button(QStringLiteral("btnSave"))->text(), QStringLiteral("Speichern"));
    save();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    // An empty form was saved, so the translated refusal text appears with "*|*" turned into CRLF.
    EXPECT_EQ(m_boxes.asked[0].text, QStringLiteral("Bitte zuerst\r\ndie Anmeldedaten eingeben"));
    // The file is removed so the translation does not affect later openings.
    QFile::remove(path(QStringLiteral("program/translation.ini")));
}

TEST_F(FrmSettingsTest, StartAtLoginShowsAndSetsTheDesktopsAutostart)
{
    // Starts with no user entry, so the box must open unchecked.
    QFile::remove(userEntry());
    writeFile(paramsFile(), "[SETT]\r\nUSERNAME=ann\r\n");
    open();
    EXPECT_EQ(startAtLogin()->text(), QStringLiteral("Start Velquin when I &log in"));
    EXPECT_FALSE(startAtLogin()->isChecked());
    startAtLogin()->click();
    save();
    EXPECT_EQ(m_form->result(), QDialog::Accepted);
    // The Exec line quotes the full path of the program in the program folder and stands on a line
    // of its own.
    const QByteArray exec =
        "\nExec=\"" + (Folders::ProgramDir() + QStringLiteral("velquin")).toUtf8() + "\"\n";
    EXPECT_TRUE(readFile(userEntry()).contains(exec)) << readFile(userEntry()).toStdString();

    // Close keeps the entry; Save with the box cleared removes it.
    open();
    EXPECT_TRUE(startAtLogin()->isChecked());
    startAtLogin()->click();
    // Close leaves the entry alone even though the box was cleared.
    button(QStringLiteral("btnClose"))->click();
    EXPECT_TRUE(QFile::exists(userEntry()));
    open();
    EXPECT_TRUE(startAtLogin()->isChecked());
    startAtLogin()->click();
    save();
    // Saving with the box cleared deletes the user's entry.
    EXPECT_FALSE(QFile::exists(userEntry()));

    // A system-wide entry shows as on; clearing the box hides it with an entry of the user's.
    writeFile(path(QStringLiteral("xdg/autostart/velquin.desktop")),
              "[Desktop Entry]\nType=Application\nName=Velquin\nExec=/usr/bin/velquin\n");
    open();
    EXPECT_TRUE(startAtLogin()->isChecked());
    // The box already matches the system entry, so saving writes no user entry.
    save();
    EXPECT_FALSE(QFile::exists(userEntry())); // left as it was, nothing written
    open();
    startAtLogin()->click();
    save();
    // The system entry cannot be removed, so a user entry with Hidden=true is written to override
    // it.
    EXPECT_TRUE(readFile(userEntry()).contains("\nHidden=true\n"));
    open();
    // The hiding entry is read back as off.
    EXPECT_FALSE(startAtLogin()->isChecked());
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

TEST_F(FrmSettingsTest, AnAutostartEntryThatCannotBeWrittenIsShown)
{
    writeFile(paramsFile(), "[SETT]\r\nUSERNAME=ann\r\n");
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
    QDir(folder).removeRecursively();
    // A plain file named like the user's autostart folder, so the entry cannot be created inside
    // it.
    writeFile(folder, "not a folder");
    open();
    startAtLogin()->click();
    save();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].type, MsgDlgType::Error);
    // The error text names the folder that could not be used.
    EXPECT_TRUE(m_boxes.asked[0].text.contains(folder)) << m_boxes.asked[0].text.toStdString();
    EXPECT_TRUE(m_form->isVisible());
    QFile::remove(folder);
}

namespace {

// A connection test the test drives by hand; it records whether it is still there.
class FakeConnectionTest : public ConnectionTest
{
public:
    // Writing this into the test's pointer lets the test reach whichever fake the dialog is
    // currently running.
    explicit FakeConnectionTest(FakeConnectionTest **self) : m_self(self) { *m_self = this; }
    // Clearing the pointer on destruction lets the test see exactly when the dialog has deleted
    // the fake. The pointed-to variable must therefore outlive every fake.
    ~FakeConnectionTest() override { *m_self = nullptr; }
    // Starting only records the call, since the test emits each step itself.
    void start() override { started = true; }
    bool started = false;

private:
    FakeConnectionTest **m_self;
};

} // namespace

// "Test Connection" runs the test on the event loop and shows a line per step and the outcome;
// pressed while the test runs it ends it. Without a test the button is not there.
TEST_F(FrmSettingsTest, TestConnectionShowsEachStepAndCanBeCancelled)
{
    // running is null whenever the dialog holds no test, and made counts the factory calls.
    FakeConnectionTest *running = nullptr;
    int made = 0;
    // The factory is called on every press of Test Connection, so each run gets a new fake.
    m_form = std::make_unique<TfrmSettings>(nullptr, [&running, &made] {
        ++made;
        return std::make_unique<FakeConnectionTest>(&running);
    });
    m_form->show();
    QPushButton *test = button(QStringLiteral("btnTestConnection"));
    QLabel *result = label(QStringLiteral("lblConnectionResult"));
    ASSERT_NE(test, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(test->isVisible());
    EXPECT_EQ(test->text(), QStringLiteral("Test Connection"));
    EXPECT_FALSE(result->isVisible());

    test->click();
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->started);
    EXPECT_EQ(test->text(), QStringLiteral("Cancel Test"));
    EXPECT_TRUE(result->isVisible());
    // Each step becomes one line: Passed is shown as "OK", Failed as "FAILED" and NotChecked as
    // "--", each followed by two spaces and "step: detail".
    Q_EMIT running->stepDone(ConnectionTest::Outcome::Passed, QStringLiteral("Host name"),
                             QStringLiteral("127.0.0.1 is an address."));
    Q_EMIT running->stepDone(ConnectionTest::Outcome::Failed, QStringLiteral("Connection"),
                             QStringLiteral("127.0.0.1 port 1 refused the connection."));
    Q_EMIT running->stepDone(ConnectionTest::Outcome::NotChecked,
                             QStringLiteral("User name and password"),
                             QStringLiteral("Not checked."));
    // finished(false) adds the closing line saying the service cannot be reached.
    Q_EMIT running->finished(false);
    EXPECT_EQ(result->text(),
              QStringLiteral("OK  Host name: 127.0.0.1 is an address.\n"
                             "FAILED  Connection: 127.0.0.1 port 1 refused the connection.\n"
                             "--  User name and password: Not checked.\n"
                             "The fax service cannot be reached: see the failed step."));
    EXPECT_EQ(test->text(), QStringLiteral("Test Connection"));
    // The finished test is not destroyed at once, so the event loop has to run before the next
    // press.
    ASSERT_TRUE(waitFor([&] { return running == nullptr; }));

    // Again, and cancelled: the test is gone at once and says nothing more.
    test->click();
    // The second press made a new test instead of reusing the finished one.
    EXPECT_EQ(made, 2);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(result->text(), QStringLiteral("Testing the connection..."));
    // Pressed while running, the button cancels: the test is destroyed straight away, with no
    // wait, so it can report no further steps.
    test->click();
    EXPECT_EQ(running, nullptr);
    EXPECT_EQ(result->text(), QStringLiteral("The test was cancelled."));
    EXPECT_EQ(test->text(), QStringLiteral("Test Connection"));
    EXPECT_TRUE(m_boxes.asked.isEmpty());

    // Without a factory the button is hidden.
    m_form = std::make_unique<TfrmSettings>();
    m_form->show();
    EXPECT_FALSE(button(QStringLiteral("btnTestConnection"))->isVisible());
}
