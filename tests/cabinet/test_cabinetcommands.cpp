#include "cabinet/cabinetcommands.h"
#include "cabinet/datetimetext.h"
#include "cabinet/faxlistmodel.h"
#include "cabinet/faxregister.h"
#include "cabinet/frmqueue.h"
#include "cabinet/jobdialogs.h"
#include "common/folders.h"
#include "dialogs/frmsettings.h"
#include "dialogs/shellseams.h"
#include "dialogs/textoncvfrm.h"
#include "faketrayicon.h"
#include "foldersandstore.h"
#include "manualclock.h"
#include "messageboxes.h"
#include "registertestdata.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>

using RegisterTestData::key;
using RegisterTestData::record;
using TestSupport::readFile;
using TestSupport::writeFile;
using namespace std::chrono_literals;

namespace {

const QStringList ListCommands = {QStringLiteral("ResendButton"), QStringLiteral("DeleteAllButton"),
                                  QStringLiteral("btnDeleteFax"), QStringLiteral("ExportButton"),
                                  QStringLiteral("btnViewFax")};

// A resend's turn: the credentials are there, and the Send Fax dialog records what it was
// opened for and what the cabinet looked like meanwhile.
class ResendDialogs : public TJobDialogs
{
public:
    explicit ResendDialogs(TfrmQueue &cabinet) : fCabinet(cabinet) {}
    void CheckCredentials(QObject *context, std::function<void(bool)> done) override
    {
        QTimer::singleShot(0, context, [done] { done(true); });
    }
    void ShowSettingsDialog() override {}
    void ShowSendFaxDialog(const TPrintJob &) override {}
    void ShowResendDialog(const QString &correlation) override
    {
        resent.append(correlation);
        showEnabled = fCabinet.findChild<QAction *>(QStringLiteral("Show1"))->isEnabled();
        pollActive = fCabinet.getStatusTimer->isActive();
        jobTimerActive = fCabinet.sendFaxTimer->isActive();
    }

    QStringList resent;
    bool showEnabled = true;
    bool pollActive = true;
    bool jobTimerActive = true;

private:
    TfrmQueue &fCabinet;
};

QDateTime at(int day, int hour)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, 30));
}

} // namespace

class CabinetCommandsTest : public TestSupport::FoldersAndStoreTest
{
protected:
    void SetUp() override
    {
        FoldersAndStoreTest::SetUp();
        writeFile(path(QStringLiteral("program/ini/Status.ini")),
                  "[1888]\nCaption=In progress\n[0]\nCaption=Sent\n");
        QApplication::setQuitOnLastWindowClosed(false);
        fForm = std::make_unique<TfrmQueue>(nullptr, std::make_unique<FakeTrayIcon>(), fClock);
        fForm->minimizeTimer->stop();
        fForm->setCoverNoteForm(&fNoteForm);
    }
    void TearDown() override
    {
        ShellSeams::setShellOpen({});
        ShellSeams::setSaveFileName({});
        fForm.reset();
        FoldersAndStoreTest::TearDown();
    }

    // A row for each key, each with an image and a cover note in "temp".
    void addFaxes(const QList<FaxRecord> &records)
    {
        for (const FaxRecord &fax : records) {
            ASSERT_TRUE(fForm->cdsfaxdata().Append(fax));
            if (IsKey(fax.correlation)) {
                writeFile(tempFile(fax.correlation + u".TIF"), "image");
                writeFile(tempFile(fax.correlation + u".cvp"), "note");
            }
        }
        fForm->FillFaxList();
        fForm->EnableDisableButtons();
    }
    static bool IsKey(const QString &text) { return text.size() == 32; }
    QString tempFile(const QString &name) const
    {
        return path(QStringLiteral("docs/Velquin/temp/") + name);
    }
    void showShown()
    {
        fForm->show();
        fForm->EnableDisableButtons();
    }
    void select(int row)
    {
        auto *view = fForm->findChild<QTreeView *>(QStringLiteral("ListView1"));
        if (row < 0)
            view->selectionModel()->clearSelection();
        else
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
    }
    int rowOf(const QString &correlation) const
    {
        for (int row = 0; row < fForm->FaxList().rowCount(); ++row) {
            if (fForm->FaxList().CorrelationAt(row) == correlation)
                return row;
        }
        return -1;
    }
    QAction *action(const QString &name) const { return fForm->findChild<QAction *>(name); }
    qsizetype rowsOnDisk() const
    {
        TFaxRegister stored(FaxDataFilePath());
        stored.LoadFaxData();
        return stored.RowCount();
    }

    ManualClock fClock;
    TTextOnCVFrm fNoteForm;
    std::unique_ptr<TfrmQueue> fForm;
    TestSupport::MessageBoxes fBoxes{QMessageBox::Yes};
};

TEST_F(CabinetCommandsTest, ButtonsFollowTheListAndItsSelection)
{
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
        while (added < c.rows)
            addFaxes({record(key(++added))});
        select(c.selected);
        fClock.advance(500ms);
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

TEST_F(CabinetCommandsTest, TheButtonTimerRunsOnlyWhileTheWindowIsShown)
{
    EXPECT_FALSE(fForm->enableButtonsTimer->isActive());
    showShown();
    EXPECT_TRUE(fForm->enableButtonsTimer->isActive());
    EXPECT_FALSE(action(QStringLiteral("ExportButton"))->isEnabled());

    ASSERT_TRUE(fForm->cdsfaxdata().Append(record(key(1))));
    fForm->FillFaxList();
    fClock.advance(499ms);
    EXPECT_FALSE(action(QStringLiteral("ExportButton"))->isEnabled());
    fClock.advance(1ms);
    EXPECT_TRUE(action(QStringLiteral("ExportButton"))->isEnabled());

    // Hidden, the buttons keep their last state.
    fForm->hide();
    EXPECT_FALSE(fForm->enableButtonsTimer->isActive());
    fForm->cdsfaxdata().DeleteAll();
    fForm->FillFaxList();
    fForm->EnableDisableButtons();
    EXPECT_TRUE(action(QStringLiteral("ExportButton"))->isEnabled());
}

TEST_F(CabinetCommandsTest, DeleteFaxRemovesOnlyItsRowAndFiles)
{
    addFaxes({record(key(1)), record(key(2)), record(key(3))});
    showShown();
    select(rowOf(key(2)));

    fBoxes.answerWith(QMessageBox::No);
    action(QStringLiteral("btnDeleteFax"))->trigger();
    ASSERT_EQ(fBoxes.asked.size(), 1);
    EXPECT_EQ(fBoxes.asked[0].text, QStringLiteral("Delete this fax?"));
    EXPECT_EQ(fBoxes.asked[0].type, MsgDlgType::Confirmation);
    EXPECT_EQ(fBoxes.asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(rowsOnDisk(), 3);
    EXPECT_TRUE(QFileInfo::exists(tempFile(key(2) + u".TIF")));

    fBoxes.answerWith(QMessageBox::Yes);
    action(QStringLiteral("btnDeleteFax"))->trigger();
    EXPECT_EQ(rowsOnDisk(), 2);
    EXPECT_EQ(fForm->FaxList().rowCount(), 2);
    EXPECT_EQ(rowOf(key(2)), -1);
    EXPECT_FALSE(QFileInfo::exists(tempFile(key(2) + u".TIF")));
    EXPECT_FALSE(QFileInfo::exists(tempFile(key(2) + u".cvp")));
    for (int kept : {1, 3}) {
        EXPECT_NE(rowOf(key(kept)), -1);
        EXPECT_TRUE(QFileInfo::exists(tempFile(key(kept) + u".TIF")));
        EXPECT_TRUE(QFileInfo::exists(tempFile(key(kept) + u".cvp")));
    }
    // The selection went with the row.
    EXPECT_FALSE(action(QStringLiteral("btnDeleteFax"))->isEnabled());
}

TEST_F(CabinetCommandsTest, FilesSharedWithAnotherRowStay)
{
    addFaxes({record(key(1), 0, at(1, 9)), record(key(1), 0, at(2, 9))});
    showShown();
    select(0);
    action(QStringLiteral("btnDeleteFax"))->trigger();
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
    addFaxes({record(QStringLiteral("../../victim"))});
    showShown();

    select(0);
    action(QStringLiteral("btnViewFax"))->trigger();
    EXPECT_TRUE(opened.isEmpty());
    action(QStringLiteral("btnDeleteFax"))->trigger();
    EXPECT_EQ(rowsOnDisk(), 0);

    addFaxes({record(QStringLiteral("../../victim"))});
    action(QStringLiteral("DeleteAllButton"))->trigger();
    EXPECT_EQ(rowsOnDisk(), 0);
    EXPECT_EQ(readFile(victim), QByteArray("keep me"));
}

TEST_F(CabinetCommandsTest, DeleteAllEmptiesTheRegisterAndRemovesItsFiles)
{
    addFaxes({record(key(1)), record(key(2))});
    // A job still on its way has files but no row yet.
    writeFile(tempFile(key(9) + u".TIF"), "pending");
    showShown();

    fBoxes.answerWith(QMessageBox::No);
    action(QStringLiteral("DeleteAllButton"))->trigger();
    ASSERT_EQ(fBoxes.asked.size(), 1);
    EXPECT_EQ(fBoxes.asked[0].text, QStringLiteral("Delete all rows?"));
    EXPECT_EQ(fBoxes.asked[0].type, MsgDlgType::Confirmation);
    EXPECT_EQ(rowsOnDisk(), 2);

    fBoxes.answerWith(QMessageBox::Yes);
    action(QStringLiteral("DeleteAllButton"))->trigger();
    EXPECT_EQ(rowsOnDisk(), 0);
    EXPECT_TRUE(fForm->cdsfaxdata().IsOpen());
    EXPECT_EQ(fForm->FaxList().rowCount(), 0);
    for (int gone : {1, 2}) {
        EXPECT_FALSE(QFileInfo::exists(tempFile(key(gone) + u".TIF")));
        EXPECT_FALSE(QFileInfo::exists(tempFile(key(gone) + u".cvp")));
    }
    EXPECT_TRUE(QFileInfo::exists(tempFile(key(9) + u".TIF")));
    EXPECT_FALSE(action(QStringLiteral("DeleteAllButton"))->isEnabled());
    // The register opens anew as at start-up, so the window goes back into the tray.
    fClock.advance(50ms);
    EXPECT_FALSE(fForm->isVisible());
}

TEST_F(CabinetCommandsTest, ExportWritesTabSeparatedAnsiLinesOldestFirst)
{
    FaxRecord newest = record(key(1), 0, at(3, 9));
    newest.recip = QStringLiteral("15550100123@Zoë");
    FaxRecord oldest = record(key(2), 1888, at(1, 9));
    oldest.subject = QStringLiteral("Q1\tfigures");
    addFaxes({newest, oldest, record(key(3), 555, at(2, 9))});
    const QString target = path(QStringLiteral("out/list.xls"));
    writeFile(target, "an older export that is longer than the new one, to be replaced whole");
    QStringList asked;
    ShellSeams::setSaveFileName(
        [&](const QString &, const QString &filter, const QString &defaultSuffix) {
            asked << filter << defaultSuffix;
            EXPECT_FALSE(fForm->getStatusTimer->isActive());
            return target;
        });
    fForm->getStatusTimer->start();
    showShown();

    action(QStringLiteral("ExportButton"))->trigger();
    EXPECT_EQ(asked, QStringList({QStringLiteral("Excel files (*.xls);;All files (*.*)"),
                                  QStringLiteral("xls")}));
    EXPECT_TRUE(fForm->getStatusTimer->isActive());
    const TDateTimeText date;
    const QByteArray expected =
        "In progress\t15550100123@Anna\tQ1 figures\t" + date.Text(at(1, 9)).toLatin1() + "\r\n" +
        "\t15550100123@Anna\tReport\t" + date.Text(at(2, 9)).toLatin1() + "\r\n" +
        "Sent\t15550100123@Zo\xEB\tReport\t" + date.Text(at(3, 9)).toLatin1() + "\r\n";
    EXPECT_EQ(readFile(target), expected);
    EXPECT_TRUE(fBoxes.asked.isEmpty()) << fBoxes.texts().join(u'\n').toStdString();
}

TEST_F(CabinetCommandsTest, ExportCancelledWritesNothingAndAFailureIsShown)
{
    addFaxes({record(key(1))});
    showShown();
    QString answer;
    ShellSeams::setSaveFileName(
        [&](const QString &, const QString &, const QString &) { return answer; });
    fForm->getStatusTimer->start();

    action(QStringLiteral("ExportButton"))->trigger();
    EXPECT_TRUE(fBoxes.asked.isEmpty());

    // A folder cannot be written as a file.
    answer = path(QStringLiteral("docs"));
    action(QStringLiteral("ExportButton"))->trigger();
    ASSERT_EQ(fBoxes.asked.size(), 1);
    EXPECT_EQ(fBoxes.asked[0].type, MsgDlgType::Error);
    EXPECT_TRUE(fBoxes.asked[0].text.contains(answer)) << fBoxes.asked[0].text.toStdString();
    EXPECT_TRUE(fForm->getStatusTimer->isActive());
}

TEST_F(CabinetCommandsTest, ViewFaxOpensTheSelectedImage)
{
    addFaxes({record(key(1), 0, at(1, 9)), record(key(2), 0, at(2, 9))});
    QStringList opened;
    ShellSeams::setShellOpen([&](const QString &file) {
        opened.append(file);
        return false; // no viewer: nothing to report
    });
    showShown();
    select(rowOf(key(1)));
    action(QStringLiteral("btnViewFax"))->trigger();
    EXPECT_EQ(opened, QStringList{tempFile(key(1) + u".TIF")});
    EXPECT_TRUE(fBoxes.asked.isEmpty());
}

TEST_F(CabinetCommandsTest, CommandsWithoutASelectionAskForOne)
{
    addFaxes({record(key(1))});
    auto poll = fClock.createTimer([] {});
    poll->setInterval(60000);
    poll->start();
    TCabinetCommands commands(fForm->cdsfaxdata(), fForm->FaxList(), Folders::DataDir(),
                              path(QStringLiteral("program/ini/Status.ini")), *poll, nullptr);
    bool opened = false;
    ShellSeams::setShellOpen([&](const QString &) { return opened = true; });

    bool resent = false;
    commands.btnViewFaxClick(-1);
    commands.btnDeleteFaxClick(-1);
    commands.btnDeleteFaxClick(5);
    commands.ResendButtonClick(-1, [&](const QString &) { resent = true; });
    ASSERT_EQ(fBoxes.asked.size(), 4);
    for (const MessageRequest &box : fBoxes.asked) {
        EXPECT_EQ(box.text, QStringLiteral("Please make a selection first"));
        EXPECT_EQ(box.type, MsgDlgType::Warning);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
    }
    EXPECT_FALSE(opened);
    EXPECT_FALSE(resent);
    EXPECT_EQ(rowsOnDisk(), 1);
    EXPECT_TRUE(poll->isActive());
}

TEST_F(CabinetCommandsTest, SettingsOpensTheUserSettingsModallyWithoutPausingThePoll)
{
    showShown();
    fForm->getStatusTimer->start();
    bool settingsOpened = false;
    bool ownedByCabinet = false;
    bool pollRan = false;
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        settingsOpened = qobject_cast<TfrmSettings *>(dialog) != nullptr;
        ownedByCabinet = dialog && dialog->parentWidget() == fForm.get();
        pollRan = fForm->getStatusTimer->isActive();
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
    auto dialogs = std::make_unique<ResendDialogs>(*fForm);
    ResendDialogs &resend = *dialogs;
    fForm->setJobDialogs(std::move(dialogs));
    fForm->getStatusTimer->start();
    fForm->sendFaxTimer->start();
    showShown();

    select(rowOf(key(1)));
    action(QStringLiteral("ResendButton"))->trigger();
    ASSERT_TRUE(TestSupport::waitFor([&] { return !resend.resent.isEmpty(); }));
    EXPECT_EQ(resend.resent, QStringList{key(1)});
    // No other Send Fax dialog, show or poll meanwhile; all back afterwards.
    EXPECT_FALSE(resend.showEnabled);
    EXPECT_FALSE(resend.pollActive);
    EXPECT_FALSE(resend.jobTimerActive);
    EXPECT_TRUE(action(QStringLiteral("Show1"))->isEnabled());
    EXPECT_TRUE(fForm->getStatusTimer->isActive());
    EXPECT_TRUE(fForm->sendFaxTimer->isActive());
    EXPECT_TRUE(fBoxes.asked.isEmpty()) << fBoxes.texts().join(u'\n').toStdString();
}

TEST_F(CabinetCommandsTest, CoverPageNoteShowsTheKeptNoteOrNothing)
{
    addFaxes({record(key(1), 0, at(1, 9)), record(key(2), 0, at(2, 9))});
    writeFile(tempFile(key(1) + u".cvp"), "Please call\r\nback\r\n    \r\n");
    QFile::remove(tempFile(key(2) + u".cvp"));
    fForm->getStatusTimer->start();
    showShown();

    const auto viewNoteOf = [&](const QString &correlation) {
        select(rowOf(correlation));
        QString shown;
        bool pollPaused = false;
        QTimer::singleShot(0, [&] {
            pollPaused = !fForm->getStatusTimer->isActive();
            if (QApplication::activeModalWidget() == &fNoteForm) {
                shown = fNoteForm.cvTextMemo()->toPlainText();
                fNoteForm.close();
            }
        });
        action(QStringLiteral("btnViewCP"))->trigger();
        EXPECT_TRUE(pollPaused);
        EXPECT_TRUE(fForm->getStatusTimer->isActive());
        EXPECT_TRUE(fNoteForm.cvTextMemo()->toPlainText().isEmpty());
        return shown;
    };
    EXPECT_EQ(viewNoteOf(key(1)), QStringLiteral("Please call\nback\n    "));
    EXPECT_EQ(viewNoteOf(key(2)), QString());
    EXPECT_TRUE(fBoxes.asked.isEmpty()) << fBoxes.texts().join(u'\n').toStdString();

    // Without a selection it asks for one, also on an empty cabinet.
    fForm->cdsfaxdata().DeleteAll();
    fForm->FillFaxList();
    action(QStringLiteral("btnViewCP"))->trigger();
    ASSERT_EQ(fBoxes.asked.size(), 1);
    EXPECT_EQ(fBoxes.asked.first().text, QStringLiteral("Please make a selection first"));
}
