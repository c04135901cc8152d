/*
 * Tests the cabinet's commands in two ways. CabinetCommandsTest calls the CabinetCore verbs
 * directly with a register row id. CabinetWindowTest builds a TfrmQueue window over the same kind
 * of core and triggers its toolbar actions on the list's selection. Each test starts from a fresh
 * folder tree and Status.ini, with a ManualClock that the tests advance to fire timers, fake job
 * dialogs that record resends, and a message-box recorder that answers Yes unless told otherwise.
 * ShellSeams hooks replace opening a file and the save dialog. settle waits for the background
 * saves and file removals before the register file is read back.
 */
#include "cabinet/cabinetcore.h"
#include "cabinet/faxlistmodel.h"
#include "cabinet/frmqueue.h"
#include "common/folders.h"
#include "common/velquinerror.h"
#include "dialogs/frmsettings.h"
#include "dialogs/messagedlg.h"
#include "dialogs/shellseams.h"
#include "dialogs/textoncvfrm.h"
#include "fakejobdialogs.h"
#include "faketrayicon.h"
#include "faxfixture.h"
#include "foldersandstore.h"
#include "manualclock.h"
#include "messageboxes.h"
#include "pdftext.h"
#include "register/datetimetext.h"
#include "register/faxregister.h"
#include "registertestdata.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>

using RegisterTestData::key;
using RegisterTestData::record;
using TestSupport::readFile;
using TestSupport::writeFile;
using namespace std::chrono_literals;

namespace {

// The action object names, in the same order as the Case fields resend, deleteAll, deleteFax,
// exportList and viewFax. ButtonsFollowTheListAndItsSelection indexes both with the same i, so the
// two orders must stay in step.
const QStringList ListCommands = {QStringLiteral("ResendButton"), QStringLiteral("DeleteAllButton"),
                                  QStringLiteral("btnDeleteFax"), QStringLiteral("ExportButton"),
                                  QStringLiteral("btnViewFax")};

// Always half past the given hour on a day of the same month, so records made with different days
// have a clear order by time.
QDateTime at(int day, int hour)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, 30));
}

} // namespace

// The verbs of the cabinet core, without a window: the register row is handed in. Its failures
// are shown as the window shows them.
class CabinetCommandsTest : public TestSupport::FoldersAndStoreTest
{
protected:
    void SetUp() override
    {
        FoldersAndStoreTest::SetUp();
        // Only codes 1888 and 0 get captions. Any other code has none, and the export test relies
        // on that to get the "Status code" text.
        writeFile(path(QStringLiteral("program/ini/Status.ini")),
                  "[1888]\nCaption=In progress\n[0]\nCaption=Sent\n");
        // Keeps the application from quitting when the window hides into the tray, which several
        // tests make it do.
        QApplication::setQuitOnLastWindowClosed(false);
        // Virtual: the commands-only fixture wires core failures to ShowException, while
        // CabinetWindowTest overrides this with a window and no such connection.
        createCabinet();
    }
    void TearDown() override
    {
        // The seams are cleared first because their lambdas capture a finished test's locals by
        // reference and must not be called afterwards.
        ShellSeams::setShellOpen({});
        ShellSeams::setSaveFileName({});
        // The form goes first because it was built over *m_core. Then the raw pointer is cleared,
        // and then the owning core is destroyed.
        m_form.reset();
        m_core = nullptr;
        m_ownCore.reset();
        FoldersAndStoreTest::TearDown();
    }
    virtual void createCabinet()
    {
        makeCore();
        // Passing m_core as the context object ends the connection when the core is destroyed.
        QObject::connect(m_core, &CabinetCore::failed, m_core, [](const QString &message) {
            ShowException(nullptr, VelquinError(message));
        });
    }
    void makeCore()
    {
        // This call sets m_dialogs to the fake it builds. The tests later read resent and set
        // whileOpen through that pointer, while the core owns the object.
        m_ownCore = std::make_unique<CabinetCore>(fakeJobDialogs(m_dialogs),
                                                  std::make_unique<FakeTrayIcon>(), m_clock);
        m_core = m_ownCore.get();
    }

    // A row for each key, each with an image and a cover note in "temp".
    void addFaxes(const QList<FaxRecord> &records)
    {
        for (const FaxRecord &fax : records) {
            // An ASSERT in a void helper only returns from addFaxes; the calling test goes on
            // after a failed append.
            ASSERT_TRUE(m_core->cdsfaxdata().append(fax));
            // Only 32-character keys get the three files. A key such as "../../victim" gets a row
            // and nothing on disk. key(n) passes this check, and the tests rely on its files being
            // there.
            if (isKey(fax.correlation)) {
                writeFile(tempFile(fax.correlation + u".TIF"), "image");
                writeFile(tempFile(fax.correlation + u".cvp"), "note");
                writeFile(tempFile(fax.correlation + u".cover.TIF"), "cover");
            }
        }
    }
    static bool isKey(const QString &text) { return text.size() == 32; }
    QString tempFile(const QString &name) const
    {
        return path(QStringLiteral("docs/Velquin/temp/") + name);
    }
    // The register row of the fax with the key.
    FaxRegister::RowId idOf(const QString &correlation) const
    {
        const std::optional<FaxRegister::RowId> id =
            m_core->cdsfaxdata().findByCorrelation(correlation);
        EXPECT_TRUE(id.has_value()) << correlation.toStdString();
        // After the EXPECT has already recorded a missing key, 0 is returned so the test can go
        // on.
        return id.value_or(0);
    }
    FaxRegister::RowId idAt(int row) const { return m_core->faxList().rowIdAt(row); }
    // A linear search over the model's rows. It returns -1 when the key is no longer listed, which
    // the delete tests check for.
    int rowOf(const QString &correlation) const
    {
        for (int row = 0; row < m_core->faxList().rowCount(); ++row) {
            if (m_core->faxList().correlationAt(row) == correlation)
                return row;
        }
        return -1;
    }
    // The register saved, and the files of deleted rows removed, in the background.
    void settle() const
    {
        // The flush comes first, so the save is under way before the pool is awaited.
        // processEvents then runs what the finished background jobs posted back to this thread.
        EXPECT_TRUE(m_core->cdsfaxdata().flush());
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
        QCoreApplication::processEvents();
    }
    qsizetype rowsOnDisk() const
    {
        settle();
        // A second register, loaded from the file, shows what was really written rather than what
        // the core holds in memory.
        FaxRegister stored(faxDataFilePath());
        stored.LoadFaxData();
        return stored.rowCount();
    }

    ManualClock m_clock;
    TTextOnCVFrm m_noteForm;
    FakeJobDialogs *m_dialogs = nullptr;
    std::unique_ptr<CabinetCore> m_ownCore;
    std::unique_ptr<TfrmQueue> m_form;
    CabinetCore *m_core = nullptr;
    TestSupport::MessageBoxes m_boxes{QMessageBox::Yes};
};

// The same commands through the window's toolbar, on the list's selection.
class CabinetWindowTest : public CabinetCommandsTest
{
protected:
    void createCabinet() override
    {
        makeCore();
        // The note form is the fixture's own m_noteForm, so a test can read its memo and close it
        // while it is shown modally.
        m_form = std::make_unique<TfrmQueue>(*m_core, &m_noteForm);
        // The first moments after start-up are over: the window has gone into the tray.
        m_clock.advance(50ms);
    }
    void showShown()
    {
        m_form->show();
        // Updates the buttons once by hand, so they follow the list at once instead of waiting for
        // the 500 ms button tick.
        m_form->EnableDisableButtons();
    }
    void select(int row)
    {
        auto *view = m_form->findChild<QTreeView *>(QStringLiteral("ListView1"));
        // A negative row clears the selection. Otherwise ClearAndSelect with Rows replaces any
        // earlier selection by the whole row, as a click would.
        if (row < 0)
            view->selectionModel()->clearSelection();
        else
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
    }
    QAction *action(const QString &name) const { return m_form->findChild<QAction *>(name); }
    // A toolbar button pressed once the buttons follow the list, as the button timer has them.
    void press(const QString &name)
    {
        m_form->EnableDisableButtons();
        // The action is triggered whatever state the button shows. The update just before it
        // decides whether it is enabled.
        action(name)->trigger();
    }
};

TEST_F(CabinetWindowTest, ButtonsFollowTheListAndItsSelection)
{
    // Each case adds rows until its row count is reached and never removes any. The cases must
    // therefore list row counts in rising order.
    struct Case
    {
        int rows;
        int selected;
        bool resend, deleteAll, deleteFax, exportList, viewFax;
    };
    const Case cases[] = {
        {0, -1, false, false, false, false, false},
        {2, -1, false, true, false, true, false},
        {2, 1, true, true, true, true, true},
    };
    showShown();
    int added = 0;
    for (const Case &c : cases) {
        // added only grows: the second case adds key(1) and key(2), and the third reuses them.
        while (added < c.rows)
            addFaxes({record(key(++added))});
        select(c.selected);
        // 500 ms lets the button timer tick once, and the tick sets the enabled states from the
        // rows and the selection.
        m_clock.advance(500ms);
        const bool expected[] = {c.resend, c.deleteAll, c.deleteFax, c.exportList, c.viewFax};
        for (int i = 0; i < ListCommands.size(); ++i)
            EXPECT_EQ(action(ListCommands[i])->isEnabled(), expected[i])
                << ListCommands[i].toStdString() << " rows " << c.rows << " selected "
                << c.selected;
        EXPECT_TRUE(action(QStringLiteral("btnViewCP"))->isEnabled());
        EXPECT_TRUE(action(QStringLiteral("btnSettings"))->isEnabled());
        // Refresh belongs to the status poll, not to the selection.
        EXPECT_TRUE(action(QStringLiteral("btnRefresh"))->isEnabled());
    }
}

TEST_F(CabinetWindowTest, TheButtonTimerRunsOnlyWhileTheWindowIsShown)
{
    EXPECT_FALSE(m_core->buttonTimerActive());
    showShown();
    EXPECT_TRUE(m_core->buttonTimerActive());
    EXPECT_FALSE(action(QStringLiteral("ExportButton"))->isEnabled());

    ASSERT_TRUE(m_core->cdsfaxdata().append(record(key(1))));
    // At 499 ms the tick has not come, so Export still shows the empty list. The 1 ms that follows
    // brings the tick.
    m_clock.advance(499ms);
    EXPECT_FALSE(action(QStringLiteral("ExportButton"))->isEnabled());
    m_clock.advance(1ms);
    EXPECT_TRUE(action(QStringLiteral("ExportButton"))->isEnabled());

    // Hidden, the buttons keep their last state.
    m_form->hide();
    EXPECT_FALSE(m_core->buttonTimerActive());
    // With the window hidden and the timer stopped, even a direct EnableDisableButtons leaves
    // Export enabled over an empty register.
    m_core->cdsfaxdata().deleteAll();
    m_form->EnableDisableButtons();
    EXPECT_TRUE(action(QStringLiteral("ExportButton"))->isEnabled());
}

TEST_F(CabinetWindowTest, DeleteFaxRemovesOnlyItsRowAndFiles)
{
    addFaxes({record(key(1)), record(key(2)), record(key(3))});
    showShown();

    // No at first: the box is asked but nothing goes, so all three rows stay on disk and key(2)'s
    // image stays too.
    m_boxes.answerWith(QMessageBox::No);
    select(rowOf(key(2)));
    press(QStringLiteral("btnDeleteFax"));
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].text, QStringLiteral("Delete this fax?"));
    EXPECT_EQ(m_boxes.asked[0].type, MsgDlgType::Confirmation);
    EXPECT_EQ(m_boxes.asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(rowsOnDisk(), 3);
    EXPECT_TRUE(QFileInfo::exists(tempFile(key(2) + u".TIF")));

    m_boxes.answerWith(QMessageBox::Yes);
    // The selection still holds key(2)'s row from the refused attempt, so the same row is deleted
    // this time.
    press(QStringLiteral("btnDeleteFax"));
    EXPECT_EQ(rowsOnDisk(), 2);
    EXPECT_EQ(m_core->faxList().rowCount(), 2);
    EXPECT_EQ(rowOf(key(2)), -1);
    EXPECT_FALSE(QFileInfo::exists(tempFile(key(2) + u".TIF")));
    EXPECT_FALSE(QFileInfo::exists(tempFile(key(2) + u".cvp")));
    EXPECT_FALSE(QFileInfo::exists(tempFile(key(2) + u".cover.TIF")));
    for (int kept : {1, 3}) {
        EXPECT_NE(rowOf(key(kept)), -1);
        EXPECT_TRUE(QFileInfo::exists(tempFile(key(kept) + u".TIF")));
        EXPECT_TRUE(QFileInfo::exists(tempFile(key(kept) + u".cvp")));
        EXPECT_TRUE(QFileInfo::exists(tempFile(key(kept) + u".cover.TIF")));
    }
}

TEST_F(CabinetCommandsTest, FilesSharedWithAnotherRowStay)
{
    // Two rows with the same key share its three files. Deleting one row must keep the files while
    // the other row still refers to them.
    addFaxes({record(key(1), 0, at(1, 9)), record(key(1), 0, at(2, 9))});
    // Row 0 of the list, whichever of the two rows the list shows first.
    m_core->deleteFax(idAt(0));
    EXPECT_EQ(rowsOnDisk(), 1);
    EXPECT_TRUE(QFileInfo::exists(tempFile(key(1) + u".TIF")));
}

TEST_F(CabinetCommandsTest, HostileKeysTouchNothingOutsideTemp)
{
    const QString victim = path(QStringLiteral("docs/victim.TIF"));
    writeFile(victim, "keep me");
    QStringList opened;
    ShellSeams::setShellOpen([&](const QString &file) {
        opened.append(file);
        return true;
    });
    // The key climbs out of temp. Viewing, deleting and Delete All must each leave docs/victim.TIF
    // as it was.
    addFaxes({record(QStringLiteral("../../victim"))});

    m_core->viewFax(idAt(0));
    // The shell was never asked to open a file for this key.
    EXPECT_TRUE(opened.isEmpty());
    m_core->deleteFax(idAt(0));
    EXPECT_EQ(rowsOnDisk(), 0);

    addFaxes({record(QStringLiteral("../../victim"))});
    m_core->deleteAll();
    EXPECT_EQ(rowsOnDisk(), 0);
    EXPECT_EQ(readFile(victim), QByteArray("keep me"));
}

TEST_F(CabinetWindowTest, DeleteAllEmptiesTheRegisterAndRemovesItsFiles)
{
    addFaxes({record(key(1)), record(key(2))});
    showShown();
    // A job still on its way has files but no row yet.
    writeFile(tempFile(key(9) + u".TIF"), "pending");
    // The first moments after start-up are over.
    m_clock.advance(50ms);
    // Counts minimize requests so that Delete All's new start-up delay can be timed below.
    QSignalSpy minimize(m_core, &CabinetCore::minimizeDue);

    m_boxes.answerWith(QMessageBox::No);
    press(QStringLiteral("DeleteAllButton"));
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].text, QStringLiteral("Delete all rows?"));
    EXPECT_EQ(m_boxes.asked[0].type, MsgDlgType::Confirmation);
    EXPECT_EQ(rowsOnDisk(), 2);
    // Refusing leaves the register as it was, with no new minimize timer.
    EXPECT_FALSE(m_core->minimizeTimerActive());

    m_boxes.answerWith(QMessageBox::Yes);
    press(QStringLiteral("DeleteAllButton"));
    EXPECT_EQ(rowsOnDisk(), 0);
    EXPECT_TRUE(m_core->cdsfaxdata().isOpen());
    EXPECT_EQ(m_core->faxList().rowCount(), 0);
    for (int gone : {1, 2}) {
        EXPECT_FALSE(QFileInfo::exists(tempFile(key(gone) + u".TIF")));
        EXPECT_FALSE(QFileInfo::exists(tempFile(key(gone) + u".cvp")));
        EXPECT_FALSE(QFileInfo::exists(tempFile(key(gone) + u".cover.TIF")));
    }
    // key(9) has no row, so Delete All leaves its file: only the files of register rows are
    // removed.
    EXPECT_TRUE(QFileInfo::exists(tempFile(key(9) + u".TIF")));
    EXPECT_FALSE(m_core->buttonStates(std::nullopt).deleteAll);
    // The register opens anew as at start-up, so the window goes back into the tray.
    EXPECT_TRUE(m_core->jobTimerActive());
    // 49 ms and then 1 ms: minimizeDue fires exactly 50 ms after the register reopens, the same
    // delay createCabinet already waited out at start-up.
    m_clock.advance(49ms);
    EXPECT_EQ(minimize.count(), 0);
    m_clock.advance(1ms);
    EXPECT_EQ(minimize.count(), 1);
}

TEST_F(CabinetWindowTest, DeleteAllHidesTheWindowIntoTheTray)
{
    addFaxes({record(key(1))});
    showShown();
    // Triggered without press: the default Yes answers the confirmation.
    action(QStringLiteral("DeleteAllButton"))->trigger();
    EXPECT_EQ(rowsOnDisk(), 0);
    EXPECT_FALSE(action(QStringLiteral("DeleteAllButton"))->isEnabled());
    // 50 ms reaches the minimize delay, after which the form is hidden.
    m_clock.advance(50ms);
    EXPECT_FALSE(m_form->isVisible());
}

TEST_F(CabinetWindowTest, ExportWritesTabSeparatedAnsiLinesOldestFirst)
{
    // Rows are added newest first, and the expected file lists them oldest first, so the export
    // sorts by time.
    FaxRecord newest = record(key(1), 0, at(3, 9));
    newest.recip = QStringLiteral("15550100123@Zoë");
    FaxRecord oldest = record(key(2), 1888, at(1, 9));
    // The expected line has a space where this tab was, which keeps the columns tab-separated.
    oldest.subject = QStringLiteral("Q1\tfigures");
    // A subject a spreadsheet would run is kept as text.
    FaxRecord middle = record(key(3), 555, at(2, 9));
    // In the expected line this subject is prefixed with a single quote.
    middle.subject = QStringLiteral("=cmd|' /C calc'!A0");
    addFaxes({newest, oldest, middle});
    const QString target = path(QStringLiteral("out/list.xls"));
    writeFile(target, "an older export that is longer than the new one, to be replaced whole");
    // The file replaced keeps its mode.
    ASSERT_TRUE(
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QStringList asked;
    ShellSeams::setSaveFileName(
        [&](const QString &, const QString &filter, const QString &defaultSuffix) {
            asked << filter << defaultSuffix;
            // Checked inside the dialog: the status poll is stopped while the user chooses a file.
            EXPECT_FALSE(m_core->statusTimerActive());
            return target;
        });
    ASSERT_TRUE(m_core->statusTimerActive());

    QSignalSpy written(m_core, &CabinetCore::exportWritten);
    showShown();
    press(QStringLiteral("ExportButton"));
    EXPECT_EQ(asked, QStringList({QStringLiteral("Excel files (*.xls);;All files (*.*)"),
                                  QStringLiteral("xls")}));
    // The poll is back as soon as the dialog closes, although the file is written in the
    // background until exportWritten.
    EXPECT_TRUE(m_core->statusTimerActive());
    ASSERT_TRUE(TestSupport::waitFor([&] { return written.count() == 1; }));
    const DateTimeText date;
    // 555 has no caption in this Status.ini, and there is no "*": the code stands alone.
    const QByteArray expected =
        "In progress\t15550100123@Anna\tQ1 figures\t" + date.text(at(1, 9)).toLatin1() + "\r\n" +
        "Status code 555\t15550100123@Anna\t'=cmd|' /C calc'!A0\t" +
        date.text(at(2, 9)).toLatin1() + "\r\n" + "Sent\t15550100123@Zo\xEB\tReport\t" +
        date.text(at(3, 9)).toLatin1() + "\r\n";
    // Every line ends in CR LF, and the whole file equals the new content, so nothing of the
    // longer old export is left.
    EXPECT_EQ(readFile(target), expected);
    // The owner's, group's and others' bits (the user's bits repeat the owner's).
    EXPECT_EQ(QFile::permissions(target) & QFileDevice::Permissions(0x7077),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // No box at all: a successful export reports nothing to the user.
    EXPECT_TRUE(m_boxes.asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();
}

TEST_F(CabinetWindowTest, ExportCancelledWritesNothingAndAFailureIsShown)
{
    addFaxes({record(key(1))});
    showShown();
    QString answer;
    ShellSeams::setSaveFileName(
        [&](const QString &, const QString &, const QString &) { return answer; });
    ASSERT_TRUE(m_core->statusTimerActive());

    press(QStringLiteral("ExportButton"));
    // Cancelling asks nothing and writes nothing.
    EXPECT_TRUE(m_boxes.asked.isEmpty());

    // A folder cannot be written as a file.
    answer = path(QStringLiteral("docs"));
    press(QStringLiteral("ExportButton"));
    // The failure comes back from the background write, so the test waits for the box before
    // settling.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !m_boxes.asked.isEmpty(); }));
    settle();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].type, MsgDlgType::Error);
    // The message names the path that could not be written.
    EXPECT_TRUE(m_boxes.asked[0].text.contains(answer)) << m_boxes.asked[0].text.toStdString();
    EXPECT_TRUE(m_core->statusTimerActive());
}

TEST_F(CabinetCommandsTest, ViewFaxOpensTheSelectedImage)
{
    addFaxes({record(key(1), 0, at(1, 9)), record(key(2), 0, at(2, 9))});
    QStringList opened;
    ShellSeams::setShellOpen([&](const QString &file) {
        opened.append(file);
        return false; // no viewer: nothing to report
    });
    // The shell is asked for the image in temp named by the key plus ".TIF". Its false answer
    // leads to no box.
    m_core->viewFax(idOf(key(1)));
    EXPECT_EQ(opened, QStringList{tempFile(key(1) + u".TIF")});
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

// The buttons follow the list on the button timer's tick: a click before the next tick may find
// no selected item.
TEST_F(CabinetWindowTest, CommandsWithoutASelectionAskForOne)
{
    addFaxes({record(key(1))});
    showShown();
    select(-1);
    ASSERT_TRUE(m_core->statusTimerActive());
    bool opened = false;
    // The lambda sets opened and returns true. Reaching it at all would fail the
    // EXPECT_FALSE(opened) below.
    ShellSeams::setShellOpen([&](const QString &) { return opened = true; });

    for (const char *name : {"btnViewFax", "btnDeleteFax", "ResendButton", "btnViewCP"}) {
        // Enabled by hand to act like a click that lands before the next tick disables these
        // buttons.
        action(QLatin1StringView(name))->setEnabled(true);
        action(QLatin1StringView(name))->trigger();
    }
    // One warning for each of the four commands, and none of them acted.
    ASSERT_EQ(m_boxes.asked.size(), 4);
    for (const MessageRequest &box : m_boxes.asked) {
        EXPECT_EQ(box.text, QStringLiteral("Please make a selection first"));
        EXPECT_EQ(box.type, MsgDlgType::Warning);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
    }
    EXPECT_FALSE(opened);
    EXPECT_TRUE(m_dialogs->resent.isEmpty());
    EXPECT_EQ(rowsOnDisk(), 1);
    EXPECT_TRUE(m_core->statusTimerActive());
}

TEST_F(CabinetWindowTest, SettingsOpensTheUserSettingsModallyWithoutPausingThePoll)
{
    showShown();
    ASSERT_TRUE(m_core->statusTimerActive());
    bool settingsOpened = false;
    bool ownedByCabinet = false;
    bool pollRan = false;
    // The modal dialog runs its own event loop, so this zero timer fires inside it. The lambda
    // inspects the dialog and closes it, which lets trigger return.
    QTimer::singleShot(0, m_form.get(), [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        settingsOpened = qobject_cast<TfrmSettings *>(dialog) != nullptr;
        ownedByCabinet = dialog && dialog->parentWidget() == m_form.get();
        // The poll keeps running while Settings is open, unlike the note and save dialogs.
        pollRan = m_core->statusTimerActive();
        if (dialog)
            dialog->close();
    });
    action(QStringLiteral("btnSettings"))->trigger();
    EXPECT_TRUE(settingsOpened);
    EXPECT_TRUE(ownedByCabinet);
    EXPECT_TRUE(pollRan);
}

TEST_F(CabinetCommandsTest, ResendOpensTheSelectedFaxAsATurnOfItsOwn)
{
    addFaxes({record(key(1), 0, at(1, 9)), record(key(2), 0, at(2, 9))});
    bool showAllowed = true;
    bool pollActive = true;
    bool jobTimerActive = true;
    // whileOpen runs while the fake Send Fax dialog is open, and samples the core's state in the
    // middle of the resend.
    m_dialogs->whileOpen = [&] {
        showAllowed = m_core->showAllowed();
        pollActive = m_core->statusTimerActive();
        jobTimerActive = m_core->jobTimerActive();
    };

    m_core->resend(idOf(key(1)));
    // The resend runs as a later turn of the event loop, so the test waits for the fake to record
    // it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !m_dialogs->resent.isEmpty(); }));
    EXPECT_EQ(m_dialogs->resent, QStringList{key(1)});
    // No other Send Fax dialog, show or poll meanwhile; all back afterwards.
    EXPECT_FALSE(showAllowed);
    EXPECT_FALSE(pollActive);
    EXPECT_FALSE(jobTimerActive);
    EXPECT_TRUE(m_core->showAllowed());
    EXPECT_TRUE(m_core->statusTimerActive());
    EXPECT_TRUE(m_core->jobTimerActive());
    EXPECT_TRUE(m_boxes.asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();
}

// The toolbar hands the selected row to the core, and the tray menu's "Show" follows its turns.
TEST_F(CabinetWindowTest, TheToolbarActsOnTheSelectedRow)
{
    addFaxes(
        {record(key(1), 0, at(1, 9)), record(key(2), 0, at(2, 9)), record(key(3), 0, at(3, 9))});
    QStringList opened;
    ShellSeams::setShellOpen([&](const QString &file) {
        opened.append(file);
        return true;
    });
    bool showEnabled = true;
    // Samples whether the tray menu's Show action is enabled while the resend dialog is open.
    m_dialogs->whileOpen = [&] { showEnabled = action(QStringLiteral("Show1"))->isEnabled(); };
    showShown();

    select(rowOf(key(1)));
    action(QStringLiteral("btnViewFax"))->trigger();
    EXPECT_EQ(opened, QStringList{tempFile(key(1) + u".TIF")});
    action(QStringLiteral("ResendButton"))->trigger();
    ASSERT_TRUE(TestSupport::waitFor([&] { return !m_dialogs->resent.isEmpty(); }));
    EXPECT_EQ(m_dialogs->resent, QStringList{key(1)});
    EXPECT_FALSE(showEnabled);
    EXPECT_TRUE(action(QStringLiteral("Show1"))->isEnabled());

    select(rowOf(key(2)));
    action(QStringLiteral("btnDeleteFax"))->trigger();
    // Confirmed by the default Yes. The single box counted below is this confirmation.
    EXPECT_EQ(rowsOnDisk(), 2);
    EXPECT_EQ(rowOf(key(2)), -1);
    // The selection went with the row.
    EXPECT_FALSE(action(QStringLiteral("btnDeleteFax"))->isEnabled());
    EXPECT_EQ(m_boxes.asked.size(), 1) << m_boxes.texts().join(u'\n').toStdString();
}

TEST_F(CabinetWindowTest, CoverPageNoteShowsTheKeptNoteOrNothing)
{
    addFaxes({record(key(1), 0, at(1, 9)), record(key(2), 0, at(2, 9))});
    // CR LF lines and a trailing blank line. The expected text has LF line ends, keeps the four
    // spaces and drops the final line break.
    writeFile(tempFile(key(1) + u".cvp"), "Please call\r\nback\r\n    \r\n");
    QFile::remove(tempFile(key(2) + u".cvp"));
    ASSERT_TRUE(m_core->statusTimerActive());
    showShown();

    const auto viewNoteOf = [&](const QString &correlation) {
        select(rowOf(correlation));
        QString shown;
        bool pollPaused = false;
        // Fires inside the modal note form's loop, reads the memo and closes the form so trigger
        // returns.
        QTimer::singleShot(0, m_form.get(), [&] {
            pollPaused = !m_core->statusTimerActive();
            if (QApplication::activeModalWidget() == &m_noteForm) {
                shown = m_noteForm.cvTextMemo()->toPlainText();
                m_noteForm.close();
            }
        });
        action(QStringLiteral("btnViewCP"))->trigger();
        EXPECT_TRUE(pollPaused);
        EXPECT_TRUE(m_core->statusTimerActive());
        // After closing, the memo is empty, so one fax's note is never shown for the next fax.
        EXPECT_TRUE(m_noteForm.cvTextMemo()->toPlainText().isEmpty());
        return shown;
    };
    EXPECT_EQ(viewNoteOf(key(1)), QStringLiteral("Please call\nback\n    "));
    // A missing .cvp file shows an empty note and raises no error box.
    EXPECT_EQ(viewNoteOf(key(2)), QString());
    EXPECT_TRUE(m_boxes.asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();

    // Without a selection it asks for one, also on an empty cabinet.
    m_core->cdsfaxdata().deleteAll();
    // The register is empty, so there is no row to select, and the warning still comes.
    action(QStringLiteral("btnViewCP"))->trigger();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked.first().text, QStringLiteral("Please make a selection first"));
}

// The transmission report: on for exactly one selected fax whose image is kept.
TEST_F(CabinetWindowTest, TransmissionReportIsOnForOneSelectedFaxWithItsImage)
{
    addFaxes({record(key(1), 0, at(1, 9)), record(key(2), 0, at(2, 9))});
    // key(2) loses its image, which must keep the report off for that row.
    ASSERT_TRUE(QFile::remove(tempFile(key(2) + u".TIF")));
    showShown();
    const struct
    {
        const char *name;
        int row;
        bool enabled;
    } cases[] = {
        {"none selected", -1, false},
        {"one with its image", rowOf(key(1)), true},
        {"one without its image", rowOf(key(2)), false},
    };
    for (const auto &c : cases) {
        select(c.row);
        m_clock.advance(500ms);
        EXPECT_EQ(action(QStringLiteral("btnReport"))->isEnabled(), c.enabled) << c.name;
    }
    // The list selects one row at a time; the core still refuses two.
    EXPECT_TRUE(m_core->reportAllowed({idOf(key(1))}));
    EXPECT_FALSE(m_core->reportAllowed({idOf(key(1)), idOf(key(2))}));
    EXPECT_FALSE(m_core->reportAllowed({}));
    // A row that is no longer in the register.
    EXPECT_FALSE(m_core->reportAllowed({idOf(key(2)) + 100}));
}

// The report is written to the chosen file off the UI thread; the window stays usable.
TEST_F(CabinetWindowTest, TransmissionReportWritesTheChosenFile)
{
    addFaxes({record(key(1), 0, at(1, 9))});
    // 20 bilevel pages in the document image and one cover page. The report adds its own first
    // page, which gives the 22 pages checked below.
    writeFile(tempFile(key(1) + u".TIF"), FaxFixture::tiffBytes(std::vector<FaxFixture::Picture>(
                                              20, FaxFixture::Picture::bilevel(1728, 2292))));
    writeFile(tempFile(key(1) + u".cover.TIF"),
              FaxFixture::tiffBytes({FaxFixture::Picture::bilevel(1728, 2150)}));
    const QString pdf = path(QStringLiteral("out/report.pdf"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("out"))));
    QStringList asked;
    bool pollPaused = false;
    ShellSeams::setSaveFileName(
        [&](const QString &caption, const QString &filter, const QString &defaultSuffix) {
            asked << caption << filter << defaultSuffix;
            pollPaused = !m_core->statusTimerActive();
            return pdf;
        });
    QSignalSpy written(m_core, &CabinetCore::reportWritten);
    showShown();
    select(rowOf(key(1)));
    // One tick, so btnReport follows the selection before it is triggered.
    m_clock.advance(500ms);

    action(QStringLiteral("btnReport"))->trigger();
    EXPECT_EQ(asked, QStringList({QStringLiteral("Transmission Report"),
                                  QStringLiteral("PDF files (*.pdf);;All files (*.*)"),
                                  QStringLiteral("pdf")}));
    EXPECT_TRUE(pollPaused);
    EXPECT_TRUE(m_core->statusTimerActive());
    // While it is written, no second report starts.
    EXPECT_TRUE(m_core->reportRunning());
    EXPECT_FALSE(action(QStringLiteral("btnReport"))->isEnabled());
    EXPECT_FALSE(m_core->reportAllowed({idOf(key(1))}));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // Up to 60 s for the PDF to be written.
    ASSERT_TRUE(TestSupport::waitFor([&] { return written.size() == 1; }, 60000));
    // The busy cursor is gone once the report is written.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(action(QStringLiteral("btnReport"))->isEnabled());
    // The first page, the cover page and the 20 pages of the document.
    EXPECT_EQ(PdfText::pageCount(pdf), 22);
    EXPECT_TRUE(PdfText::text(pdf, 1, 1).contains(u"Correlation key " + key(1)));
    EXPECT_TRUE(m_boxes.asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();
}

TEST_F(CabinetWindowTest, TransmissionReportCancelledWritesNothingAndFailuresAreShown)
{
    addFaxes({record(key(1), 0, at(1, 9)), record(key(2), 0, at(2, 9))});
    writeFile(tempFile(key(1) + u".TIF"),
              FaxFixture::tiffBytes({FaxFixture::Picture::bilevel(1728, 100)}));
    QString answer;
    ShellSeams::setSaveFileName(
        [&](const QString &, const QString &, const QString &) { return answer; });
    QSignalSpy written(m_core, &CabinetCore::reportWritten);
    showShown();
    select(rowOf(key(1)));

    // answer is empty, so the dialog counts as cancelled and no report starts.
    press(QStringLiteral("btnReport"));
    EXPECT_FALSE(m_core->reportRunning());
    EXPECT_TRUE(m_boxes.asked.isEmpty());

    // A folder cannot be written as a file: the box names the file and the reason.
    answer = path(QStringLiteral("docs"));
    press(QStringLiteral("btnReport"));
    // A failed write also emits reportWritten, so the spy reaches one before the error box is
    // checked.
    ASSERT_TRUE(TestSupport::waitFor([&] { return written.size() == 1; }, 60000));
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].type, MsgDlgType::Error);
    EXPECT_TRUE(m_boxes.asked[0].text.startsWith(u"Cannot write the transmission report to " +
                                                 answer + u": "))
        << m_boxes.asked[0].text.toStdString();

    // The image went while the dialog was open.
    answer = path(QStringLiteral("report.pdf"));
    // The image is removed from inside the dialog, between choosing the row and writing the
    // report.
    ShellSeams::setSaveFileName([&](const QString &, const QString &, const QString &) {
        QFile::remove(tempFile(key(2) + u".TIF"));
        return answer;
    });
    select(rowOf(key(2)));
    press(QStringLiteral("btnReport"));
    // Checked at once: with the image gone no write starts, and the chosen file is never created.
    EXPECT_FALSE(m_core->reportRunning());
    ASSERT_EQ(m_boxes.asked.size(), 2);
    EXPECT_TRUE(m_boxes.asked[1].text.contains(u"The image of the fax \"" + key(2) +
                                               u"\" is no longer kept"))
        << m_boxes.asked[1].text.toStdString();
    EXPECT_FALSE(QFile::exists(answer));
}

// Opening the cabinet shows the list as it follows the register: Status.ini is read anew, and the
// list is not rebuilt.
TEST_F(CabinetWindowTest, OpeningTheCabinetReadsTheCaptionsAnewWithoutRebuildingTheList)
{
    addFaxes({record(key(1), 0, at(1, 9)), record(key(2), 1888, at(2, 9))});
    // Counts model resets, to show that opening the cabinet changes the captions in place.
    QSignalSpy reset(&m_core->faxList(), &QAbstractItemModel::modelReset);
    // The captions change after the rows were added, and showShown must pick them up.
    writeFile(path(QStringLiteral("program/ini/Status.ini")),
              "[1888]\nCaption=Still open\n[0]\nCaption=Done\n");
    showShown();
    EXPECT_EQ(reset.count(), 0);
    const FaxListModel &list = m_core->faxList();
    // Row 0 holds key(2), code 1888: the list puts the later fax first.
    EXPECT_EQ(list.index(0, FaxListModel::StatusColumn).data().toString(),
              QStringLiteral("Still open"));
    EXPECT_EQ(list.index(1, FaxListModel::StatusColumn).data().toString(), QStringLiteral("Done"));
    EXPECT_EQ(list.correlationAt(1), key(1));
}

// The register is saved in the background: a command whose save fails shows one error box naming
// the file and why, once the save has failed, and a deleted row's files stay while the file still
// lists it.
TEST_F(CabinetWindowTest, AFailedSaveAfterACommandIsOneBox)
{
    // Renaming this folder away and putting a plain file in its place makes every background save
    // fail.
    const QString folder = Folders::DataDir() + QStringLiteral("fax");
    showShown();
    const struct
    {
        const char *name;
        std::function<void()> command;
        QString keptFile;
    } cases[] = {
        {"delete a fax",
         [this] {
             select(rowOf(key(1)));
             press(QStringLiteral("btnDeleteFax"));
         },
         tempFile(key(1) + u".TIF")},
        {"delete all", [this] { press(QStringLiteral("DeleteAllButton")); },
         tempFile(key(2) + u".TIF")},
        {"record a fax", [this] { m_core->saveFaxInfo(record(key(3)), QString()); }, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with key(1) and key(2) saved before the folder is broken.
        addFaxes({record(key(1)), record(key(2))});
        settle();
        ASSERT_TRUE(QDir().rename(folder, folder + u"-away"));
        writeFile(folder, "in the way");
        m_boxes.asked.clear();
        m_boxes.answerWith(QMessageBox::Yes);
        c.command();
        // Waits for an error box, or for more than one box when a confirmation comes first.
        ASSERT_TRUE(TestSupport::waitFor([&] {
            return m_boxes.asked.size() > 1 ||
                   (!m_boxes.asked.isEmpty() && m_boxes.asked.back().type == MsgDlgType::Error);
        }));
        // Settled without another save, which would fail again.
        ASSERT_TRUE(TestSupport::waitFor([&] { return !m_core->cdsfaxdata().isSaving(); }));
        // Lets background removals finish, so the kept file is checked after they ran.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
        QCoreApplication::processEvents();
        const auto errors =
            std::count_if(m_boxes.asked.begin(), m_boxes.asked.end(),
                          [](const auto &box) { return box.type == MsgDlgType::Error; });
        // Exactly one error box per failed command, although the command may have touched the
        // register more than once.
        EXPECT_EQ(errors, 1) << m_boxes.texts().join(u'\n').toStdString();
        EXPECT_TRUE(m_boxes.asked.back().text.startsWith(QStringLiteral("Unable to write to ") +
                                                         faxDataFilePath() + u": "))
            << m_boxes.asked.back().text.toStdString();
        // The deleted rows' images stay, since the file on disk still lists those rows.
        if (!c.keptFile.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(c.keptFile));
        }
        // Restores the real folder and empties the register, so the next case starts as this one
        // did.
        QFile::remove(folder);
        ASSERT_TRUE(QDir().rename(folder + u"-away", folder));
        m_core->cdsfaxdata().deleteAll();
        settle();
    }
}
