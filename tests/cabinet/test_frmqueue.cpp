/*
 * Tests the cabinet window TfrmQueue, built over a CabinetCore that owns a fake tray icon and is
 * given a manual clock, so the tests move time forward by hand instead of waiting. Each test runs
 * the folder start-up steps in its own temporary folder and builds the core before the window.
 * Message boxes are answered by TestSupport::MessageBoxes, which records every request it gets.
 * The tests cover the window's first state, hiding into the tray (or minimising when there is no
 * tray), the exit question, translation on each show, the status poll, the status pictures, and
 * requests from the Send Fax dialog.
 */
#include "cabinet/cabinetcore.h"
#include "cabinet/frmqueue.h"
#include "cabinet/statuspoll.h"
#include "common/folders.h"
#include "dialogs/messagedlg.h"
#include "faketrayicon.h"
#include "manualclock.h"
#include "messageboxes.h"
#include "register/faxregister.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

#include <functional>

using TestSupport::writeFile;
using namespace std::chrono_literals;

class FrmQueueTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // These start-up steps create the docs/Velquin folders and the address list that the
        // creation test checks.
        Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        // Without this, Qt would quit the application when the last visible window closes, so
        // hiding the cabinet would end the test's event loop.
        QApplication::setQuitOnLastWindowClosed(false);
        auto tray = std::make_unique<FakeTrayIcon>();
        // The raw pointer is kept before ownership moves into the core, and it stays valid only
        // while m_core lives.
        m_tray = tray.get();
        m_core = std::make_unique<CabinetCore>(CabinetCore::JobDialogsFactory(), std::move(tray),
                                               m_clock);
        m_form = std::make_unique<TfrmQueue>(*m_core);
    }
    void TearDown() override
    {
        // The window is built over a reference to the core, so it must go first.
        m_form.reset();
        m_core.reset();
    }
    void answerWith(QMessageBox::StandardButton answer) { m_boxes.answerWith(answer); }

    // The first moments after start-up pass, and the window goes into the tray.
    void passStartUp() { m_clock.advance(50ms); }

    // The clock is declared before m_core, so it outlives the core that was built over it.
    ManualClock m_clock;
    std::unique_ptr<CabinetCore> m_core;
    std::unique_ptr<TfrmQueue> m_form;
    FakeTrayIcon *m_tray = nullptr;
    QAction *action(const QString &name) const { return m_form->findChild<QAction *>(name); }
    QPushButton *button(const QString &name) const
    {
        return m_form->findChild<QPushButton *>(name);
    }

    TestSupport::MessageBoxes m_boxes;
    // This binds to m_boxes.asked, which works only because m_boxes is declared, and so built,
    // before this member.
    QList<MessageRequest> &m_asked = m_boxes.asked;
};

TEST_F(FrmQueueTest, CreationBuildsTheCabinetAndItsFolders)
{
    TfrmQueue &form = *m_form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Fax File Cabinet"));
    EXPECT_EQ(form.size(), QSize(577, 308));
    CabinetCore &core = *m_core;
    EXPECT_TRUE(core.minimizeTimerActive());
    EXPECT_TRUE(core.jobTimerActive());
    // The status poll runs once the register is loaded; the button timer has nothing to do yet.
    EXPECT_TRUE(core.statusTimerActive());
    EXPECT_FALSE(core.buttonTimerActive());
    EXPECT_TRUE(action(QStringLiteral("btnRefresh"))->isEnabled());
    // ASSERT_NE ends the test on a missing action before it is dereferenced, and every one of
    // these must start disabled.
    for (const char *name : {"ResendButton", "DeleteAllButton", "btnDeleteFax", "ExportButton",
                             "btnViewFax", "btnViewCP", "btnSettings"}) {
        ASSERT_NE(action(QLatin1StringView(name)), nullptr) << name;
        EXPECT_FALSE(action(QLatin1StringView(name))->isEnabled()) << name;
    }

    const QHeaderView *header = form.findChild<QTreeView *>(QStringLiteral("ListView1"))->header();
    const QStringList captions = {QStringLiteral("Status"), QStringLiteral("To"),
                                  QStringLiteral("Subject"), QStringLiteral("Date"),
                                  QStringLiteral("Correlation")};
    const int widths[] = {120, 200, 120, 135, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(header->model()->headerData(i, Qt::Horizontal).toString(), captions[i]);
        EXPECT_EQ(header->sectionSize(i), widths[i]);
    }

    EXPECT_TRUE(m_tray->shown);
    EXPECT_EQ(m_tray->toolTip, QStringLiteral("Fax File Cabinet"));
    ASSERT_NE(m_tray->menu, nullptr);
    const QList<QAction *> items = m_tray->menu->actions();
    // The expected layout is Show, Hide, a separator at index 2, and then Exit.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Show"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Hide"));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral("Exit"));

    EXPECT_TRUE(QFileInfo(path(QStringLiteral("docs/Velquin/fax"))).isDir());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("docs/Velquin/address/addrs.lst"))));
}

TEST_F(FrmQueueTest, FirstShowHidesIntoTheTrayAfter50Ms)
{
    m_form->show();
    // At 49 ms the window is still shown, and the 1 ms that follows reaches the 50 ms hide.
    m_clock.advance(49ms);
    EXPECT_TRUE(m_form->isVisible());
    m_clock.advance(1ms);
    EXPECT_FALSE(m_form->isVisible());
    // The minimize timer has stopped after firing, so the second show below stays visible even
    // after 1000 ms.
    EXPECT_FALSE(m_core->minimizeTimerActive());
    // It does so once.
    m_form->show();
    m_clock.advance(1000ms);
    EXPECT_TRUE(m_form->isVisible());
}

TEST_F(FrmQueueTest, WithoutATrayTheWindowMinimisesInsteadOfVanishing)
{
    m_tray->available = false;
    m_form->show();
    m_clock.advance(50ms);
    // Minimising is waited for, with a bound of 2000, instead of being checked at once.
    ASSERT_TRUE(TestSupport::waitFor([&] { return m_form->isMinimized(); }, 2000));
    EXPECT_TRUE(m_form->isVisible());
}

// Without a tray the cabinet is the program's window: whatever would hide it into the tray
// minimises it, and a later start (the desktop entry) brings it back.
TEST_F(FrmQueueTest, WithoutATrayClosingMinimisesAndALaterStartBringsItBack)
{
    m_tray->available = false;
    passStartUp();
    // These are three ways of closing the window, each run in turn by the loop below, and each
    // must minimise the window instead of hiding it.
    const struct
    {
        const char *way;
        std::function<void()> close;
    } ways[] = {
        {"close box", [&] { EXPECT_FALSE(m_form->close()); }},
        {"Close button", [&] { button(QStringLiteral("Button1"))->click(); }},
        {"a Send Fax dialog sending", [&] { m_core->hideCabinet(); }},
    };
    // The spy counts across all three ways, so a count of zero at the end shows that none of them
    // ended the program.
    QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        // Each way starts from a restored window, so the minimise that follows can only come from
        // that way.
        m_form->ShowFromTray();
        ASSERT_TRUE(TestSupport::waitFor([&] { return !m_form->isMinimized(); }, 2000));
        w.close();
        ASSERT_TRUE(TestSupport::waitFor([&] { return m_form->isMinimized(); }, 2000));
        EXPECT_TRUE(m_form->isVisible());
    }
    // Pending events are delivered first, so an aboutToQuit that was queued would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(quit.count(), 0);
    m_form->ShowFromTray();
    ASSERT_TRUE(TestSupport::waitFor([&] { return !m_form->isMinimized(); }, 2000));
    EXPECT_TRUE(m_form->isVisible());
}

TEST_F(FrmQueueTest, CloseButtonAndCloseBoxOnlyHide)
{
    passStartUp();
    m_form->show();
    // Button1 is the window's Close button.
    button(QStringLiteral("Button1"))->click();
    EXPECT_FALSE(m_form->isVisible());

    QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
    m_form->show();
    // close() returns false because the close request is refused, yet the window is still hidden.
    EXPECT_FALSE(m_form->close());
    EXPECT_FALSE(m_form->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(quit.count(), 0);
}

TEST_F(FrmQueueTest, ExitAnsweredNoHidesAndKeepsRunning)
{
    passStartUp();
    m_form->show();
    // The answer must be set before the trigger, because the question is asked while the action
    // runs.
    answerWith(QMessageBox::No);
    action(QStringLiteral("Close2"))->trigger();
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked[0].type, MsgDlgType::Warning);
    EXPECT_EQ(m_asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(m_asked[0].text,
              QStringLiteral("If you close this application you will not be able to send any "
                             "\r\nfaxes. \r\nAre you sure you want to close this application?"));
    // Answering No still hides the window.
    EXPECT_FALSE(m_form->isVisible());
    // A later close request is still refused.
    m_form->show();
    EXPECT_FALSE(m_form->close());
}

TEST_F(FrmQueueTest, ExitAnsweredYesLetsTheCloseEndTheProgram)
{
    passStartUp();
    m_form->show();
    answerWith(QMessageBox::Yes);
    action(QStringLiteral("Close2"))->trigger();
    EXPECT_FALSE(m_form->isVisible());
    // A close request is now accepted, which ends the application's event loop.
    EXPECT_TRUE(m_form->close());
}

TEST_F(FrmQueueTest, ShowDoesNothingWhileShow1IsDisabled)
{
    passStartUp();
    // A double click on the tray acts only through Show1, so while Show1 is disabled the window
    // stays hidden.
    action(QStringLiteral("Show1"))->setEnabled(false);
    Q_EMIT m_tray->doubleClicked();
    EXPECT_FALSE(m_form->isVisible());
    action(QStringLiteral("Show1"))->setEnabled(true);
    Q_EMIT m_tray->doubleClicked();
    EXPECT_TRUE(m_form->isVisible());
}

TEST_F(FrmQueueTest, EveryShowTranslatesTheWindow)
{
    passStartUp();
    // The translation file is written after start-up, and it is still applied, because each show
    // reads it again.
    writeFile(path(QStringLiteral("program/translation.ini")),
              "[frmQueue]\r\nfrmQueue.Caption=Classeur des fax\r\n"
              "frmQueue.Button1.Caption=&Fermer\r\nfrmQueue.btnRefresh.Hint=Actualiser\r\n");
    m_form->show();
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Classeur des fax"));
    EXPECT_EQ(button(QStringLiteral("Button1"))->text(), QStringLiteral("&Fermer"));
    EXPECT_EQ(action(QStringLiteral("btnRefresh"))->toolTip(), QStringLiteral("Actualiser"));
    QFile::remove(path(QStringLiteral("program/translation.ini")));
}

TEST_F(FrmQueueTest, AnUnreadableTranslationIsShownAndTheWindowStaysUsable)
{
    passStartUp();
    // A folder at the file's path makes translation.ini impossible to read as a file.
    QDir().mkpath(path(QStringLiteral("program/translation.ini")));
    answerWith(QMessageBox::Ok);
    m_form->show();
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked[0].type, MsgDlgType::Error);
    EXPECT_TRUE(m_asked[0].text.contains(QStringLiteral("translation.ini")));
    EXPECT_TRUE(m_form->isVisible());
    // After the error the untranslated title is kept.
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Fax File Cabinet"));
    QDir().rmdir(path(QStringLiteral("program/translation.ini")));
}

TEST_F(FrmQueueTest, StatusTimerAndRefreshStartAPollThatTurnsThemOffUntilItEnds)
{
    QAction *refresh = action(QStringLiteral("btnRefresh"));
    // The status timer's period is 60000 ms: 59999 ms starts nothing, and 1 ms more starts the
    // poll.
    m_clock.advance(59999ms);
    EXPECT_TRUE(refresh->isEnabled());
    CabinetCore &core = *m_core;
    EXPECT_FALSE(core.pollRunning());

    m_clock.advance(1ms);
    EXPECT_TRUE(core.pollRunning());
    // While a poll runs, Refresh and Resend are disabled and the status timer is stopped.
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_FALSE(action(QStringLiteral("ResendButton"))->isEnabled());
    EXPECT_FALSE(core.statusTimerActive());
    // The poll ends without the clock moving, so the test waits for it. When it ends, Refresh is
    // enabled and the timer restarts.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !core.pollRunning(); }));
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_TRUE(core.statusTimerActive());

    // A manual refresh starts the same poll and disables itself in the same way.
    refresh->trigger();
    EXPECT_TRUE(core.pollRunning());
    EXPECT_FALSE(refresh->isEnabled());
    ASSERT_TRUE(TestSupport::waitFor([&] { return refresh->isEnabled(); }));
    // The next tick is a full minute after the poll ended.
    m_clock.advance(59999ms);
    EXPECT_FALSE(core.pollRunning());
    m_clock.advance(1ms);
    EXPECT_TRUE(core.pollRunning());
}

// The pictures of the shipped Status.ini: a final 0 is "sent", a code it has no section for the
// neutral "finished".
TEST_F(FrmQueueTest, StatusPicturesOfTheShippedStatusIni)
{
    // The Status.ini shipped with the program is copied from the folder named in VELQUIN_BIN_DIR.
    const QString shipped = qEnvironmentVariable("VELQUIN_BIN_DIR") + u"/ini/Status.ini";
    QDir().mkpath(path(QStringLiteral("program/ini")));
    ASSERT_TRUE(QFile::copy(shipped, path(QStringLiteral("program/ini/Status.ini"))));
    FaxRegister &faxData = m_core->cdsfaxdata();
    const QDate day(2024, 5, 1);
    // Three records are added with statuses 0, -1 and 1888 at 9, 10 and 11 o'clock. Each
    // correlation is the hour padded with zeros to 32 digits, so 9 becomes 31 zeros followed by 9.
    for (const auto &[status, hour] : {std::pair{0, 9}, {-1, 10}, {1888, 11}})
        ASSERT_TRUE(faxData.append(FaxRecord{
            QStringLiteral("15550100123@Anna"), QDateTime(day, QTime(hour, 0)),
            QStringLiteral("Report"), status, QStringLiteral("%1").arg(hour, 32, 10, QChar(u'0')),
            QStringLiteral("fax.example"), 0, 1}));
    const QAbstractItemModel *list =
        m_form->findChild<QTreeView *>(QStringLiteral("ListView1"))->model();
    // The row's decoration is drawn at 16 pixels so it can be compared with a resource drawn at
    // the same size.
    const auto picture = [&](int row) {
        return list->index(row, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
    };
    const auto resource = [](const char *name) {
        return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)))
            .pixmap(16)
            .toImage();
    };
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->index(1, 0).data().toString(), QStringLiteral("Finished"));
    // Checking that the resource is not empty keeps two empty images from comparing equal and
    // passing.
    EXPECT_FALSE(resource("st6-finished").isNull());
    EXPECT_EQ(picture(0), resource("st0-progress"));
    EXPECT_EQ(picture(1), resource("st6-finished"));
    EXPECT_EQ(picture(2), resource("st1-sent"));
    // This check shows that the neutral finished picture is not the sent picture.
    EXPECT_NE(picture(1), picture(2));
}

// What the Send Fax dialog asks of the cabinet reaches the window and the tray.
TEST_F(FrmQueueTest, ASendingDialogHidesTheWindowAndBalloonsShowOnTheTray)
{
    passStartUp();
    m_form->show();
    // hideCabinet is what a sending Send Fax dialog calls, and it hides a shown window.
    m_core->hideCabinet();
    EXPECT_FALSE(m_form->isVisible());

    m_core->ShowTrayBalloon(QStringLiteral("Title"), QStringLiteral("Text"));
    ASSERT_EQ(m_tray->balloons.size(), 1);
    EXPECT_EQ(m_tray->balloons[0].title, QStringLiteral("Title"));
    EXPECT_EQ(m_tray->balloons[0].text, QStringLiteral("Text"));
    // The fake tray records each balloon, and the core passes a 3000 ms timeout.
    EXPECT_EQ(m_tray->balloons[0].timeoutMs, 3000);
}
