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
        Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        QApplication::setQuitOnLastWindowClosed(false);
        auto tray = std::make_unique<FakeTrayIcon>();
        fTray = tray.get();
        fCore = std::make_unique<CabinetCore>(CabinetCore::JobDialogsFactory(), std::move(tray),
                                              fClock);
        fForm = std::make_unique<TfrmQueue>(*fCore);
    }
    void TearDown() override
    {
        fForm.reset();
        fCore.reset();
    }
    void answerWith(QMessageBox::StandardButton answer) { fBoxes.answerWith(answer); }

    // The first moments after start-up pass, and the window goes into the tray.
    void passStartUp() { fClock.advance(50ms); }

    ManualClock fClock;
    std::unique_ptr<CabinetCore> fCore;
    std::unique_ptr<TfrmQueue> fForm;
    FakeTrayIcon *fTray = nullptr;
    QAction *action(const QString &name) const { return fForm->findChild<QAction *>(name); }
    QPushButton *button(const QString &name) const { return fForm->findChild<QPushButton *>(name); }

    TestSupport::MessageBoxes fBoxes;
    QList<MessageRequest> &fAsked = fBoxes.asked;
};

TEST_F(FrmQueueTest, CreationBuildsTheCabinetAndItsFolders)
{
    TfrmQueue &form = *fForm;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Fax File Cabinet"));
    EXPECT_EQ(form.size(), QSize(577, 308));
    CabinetCore &core = *fCore;
    EXPECT_TRUE(core.minimizeTimerActive());
    EXPECT_TRUE(core.jobTimerActive());
    // The status poll runs once the register is loaded; the button timer has nothing to do yet.
    EXPECT_TRUE(core.statusTimerActive());
    EXPECT_FALSE(core.buttonTimerActive());
    EXPECT_TRUE(action(QStringLiteral("btnRefresh"))->isEnabled());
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

    EXPECT_TRUE(fTray->shown);
    EXPECT_EQ(fTray->toolTip, QStringLiteral("Fax File Cabinet"));
    ASSERT_NE(fTray->menu, nullptr);
    const QList<QAction *> items = fTray->menu->actions();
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
    fForm->show();
    fClock.advance(49ms);
    EXPECT_TRUE(fForm->isVisible());
    fClock.advance(1ms);
    EXPECT_FALSE(fForm->isVisible());
    EXPECT_FALSE(fCore->minimizeTimerActive());
    // It does so once.
    fForm->show();
    fClock.advance(1000ms);
    EXPECT_TRUE(fForm->isVisible());
}

TEST_F(FrmQueueTest, WithoutATrayTheWindowMinimisesInsteadOfVanishing)
{
    fTray->available = false;
    fForm->show();
    fClock.advance(50ms);
    ASSERT_TRUE(TestSupport::waitFor([&] { return fForm->isMinimized(); }, 2000));
    EXPECT_TRUE(fForm->isVisible());
}

// Without a tray the cabinet is the program's window: whatever would hide it into the tray
// minimises it, and a later start (the desktop entry) brings it back.
TEST_F(FrmQueueTest, WithoutATrayClosingMinimisesAndALaterStartBringsItBack)
{
    fTray->available = false;
    passStartUp();
    const struct
    {
        const char *way;
        std::function<void()> close;
    } ways[] = {
        {"close box", [&] { EXPECT_FALSE(fForm->close()); }},
        {"Close button", [&] { button(QStringLiteral("Button1"))->click(); }},
        {"a Send Fax dialog sending", [&] { fCore->hideCabinet(); }},
    };
    QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        fForm->ShowFromTray();
        ASSERT_TRUE(TestSupport::waitFor([&] { return !fForm->isMinimized(); }, 2000));
        w.close();
        ASSERT_TRUE(TestSupport::waitFor([&] { return fForm->isMinimized(); }, 2000));
        EXPECT_TRUE(fForm->isVisible());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(quit.count(), 0);
    fForm->ShowFromTray();
    ASSERT_TRUE(TestSupport::waitFor([&] { return !fForm->isMinimized(); }, 2000));
    EXPECT_TRUE(fForm->isVisible());
}

TEST_F(FrmQueueTest, CloseButtonAndCloseBoxOnlyHide)
{
    passStartUp();
    fForm->show();
    button(QStringLiteral("Button1"))->click();
    EXPECT_FALSE(fForm->isVisible());

    QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
    fForm->show();
    EXPECT_FALSE(fForm->close());
    EXPECT_FALSE(fForm->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(quit.count(), 0);
}

TEST_F(FrmQueueTest, ExitAnsweredNoHidesAndKeepsRunning)
{
    passStartUp();
    fForm->show();
    answerWith(QMessageBox::No);
    action(QStringLiteral("Close2"))->trigger();
    ASSERT_EQ(fAsked.size(), 1);
    EXPECT_EQ(fAsked[0].type, MsgDlgType::Warning);
    EXPECT_EQ(fAsked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(fAsked[0].text,
              QStringLiteral("If you close this application you will not be able to send any "
                             "\r\nfaxes. \r\nAre you sure you want to close this application?"));
    EXPECT_FALSE(fForm->isVisible());
    // A later close request is still refused.
    fForm->show();
    EXPECT_FALSE(fForm->close());
}

TEST_F(FrmQueueTest, ExitAnsweredYesLetsTheCloseEndTheProgram)
{
    passStartUp();
    fForm->show();
    answerWith(QMessageBox::Yes);
    action(QStringLiteral("Close2"))->trigger();
    EXPECT_FALSE(fForm->isVisible());
    // A close request is now accepted, which ends the application's event loop.
    EXPECT_TRUE(fForm->close());
}

TEST_F(FrmQueueTest, ShowDoesNothingWhileShow1IsDisabled)
{
    passStartUp();
    action(QStringLiteral("Show1"))->setEnabled(false);
    Q_EMIT fTray->doubleClicked();
    EXPECT_FALSE(fForm->isVisible());
    action(QStringLiteral("Show1"))->setEnabled(true);
    Q_EMIT fTray->doubleClicked();
    EXPECT_TRUE(fForm->isVisible());
}

TEST_F(FrmQueueTest, EveryShowTranslatesTheWindow)
{
    passStartUp();
    writeFile(path(QStringLiteral("program/translation.ini")),
              "[frmQueue]\r\nfrmQueue.Caption=Classeur des fax\r\n"
              "frmQueue.Button1.Caption=&Fermer\r\nfrmQueue.btnRefresh.Hint=Actualiser\r\n");
    fForm->show();
    EXPECT_EQ(fForm->windowTitle(), QStringLiteral("Classeur des fax"));
    EXPECT_EQ(button(QStringLiteral("Button1"))->text(), QStringLiteral("&Fermer"));
    EXPECT_EQ(action(QStringLiteral("btnRefresh"))->toolTip(), QStringLiteral("Actualiser"));
    QFile::remove(path(QStringLiteral("program/translation.ini")));
}

TEST_F(FrmQueueTest, AnUnreadableTranslationIsShownAndTheWindowStaysUsable)
{
    passStartUp();
    QDir().mkpath(path(QStringLiteral("program/translation.ini")));
    answerWith(QMessageBox::Ok);
    fForm->show();
    ASSERT_EQ(fAsked.size(), 1);
    EXPECT_EQ(fAsked[0].type, MsgDlgType::Error);
    EXPECT_TRUE(fAsked[0].text.contains(QStringLiteral("translation.ini")));
    EXPECT_TRUE(fForm->isVisible());
    EXPECT_EQ(fForm->windowTitle(), QStringLiteral("Fax File Cabinet"));
    QDir().rmdir(path(QStringLiteral("program/translation.ini")));
}

TEST_F(FrmQueueTest, StatusTimerAndRefreshStartAPollThatTurnsThemOffUntilItEnds)
{
    QAction *refresh = action(QStringLiteral("btnRefresh"));
    fClock.advance(59999ms);
    EXPECT_TRUE(refresh->isEnabled());
    CabinetCore &core = *fCore;
    EXPECT_FALSE(core.pollRunning());

    fClock.advance(1ms);
    EXPECT_TRUE(core.pollRunning());
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_FALSE(action(QStringLiteral("ResendButton"))->isEnabled());
    EXPECT_FALSE(core.statusTimerActive());
    ASSERT_TRUE(TestSupport::waitFor([&] { return !core.pollRunning(); }));
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_TRUE(core.statusTimerActive());

    refresh->trigger();
    EXPECT_TRUE(core.pollRunning());
    EXPECT_FALSE(refresh->isEnabled());
    ASSERT_TRUE(TestSupport::waitFor([&] { return refresh->isEnabled(); }));
    // The next tick is a full minute after the poll ended.
    fClock.advance(59999ms);
    EXPECT_FALSE(core.pollRunning());
    fClock.advance(1ms);
    EXPECT_TRUE(core.pollRunning());
}

// The pictures of the shipped Status.ini: a final 0 is "sent", a code it has no section for the
// neutral "finished".
TEST_F(FrmQueueTest, StatusPicturesOfTheShippedStatusIni)
{
    const QString shipped = qEnvironmentVariable("VELQUIN_BIN_DIR") + u"/ini/Status.ini";
    QDir().mkpath(path(QStringLiteral("program/ini")));
    ASSERT_TRUE(QFile::copy(shipped, path(QStringLiteral("program/ini/Status.ini"))));
    FaxRegister &faxData = fCore->cdsfaxdata();
    const QDate day(2024, 5, 1);
    for (const auto &[status, hour] : {std::pair{0, 9}, {-1, 10}, {1888, 11}})
        ASSERT_TRUE(faxData.append(FaxRecord{
            QStringLiteral("15550100123@Anna"), QDateTime(day, QTime(hour, 0)),
            QStringLiteral("Report"), status, QStringLiteral("%1").arg(hour, 32, 10, QChar(u'0')),
            QStringLiteral("fax.example"), 0, 1}));
    const QAbstractItemModel *list =
        fForm->findChild<QTreeView *>(QStringLiteral("ListView1"))->model();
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
    EXPECT_FALSE(resource("st6-finished").isNull());
    EXPECT_EQ(picture(0), resource("st0-progress"));
    EXPECT_EQ(picture(1), resource("st6-finished"));
    EXPECT_EQ(picture(2), resource("st1-sent"));
    EXPECT_NE(picture(1), picture(2));
}

// What the Send Fax dialog asks of the cabinet reaches the window and the tray.
TEST_F(FrmQueueTest, ASendingDialogHidesTheWindowAndBalloonsShowOnTheTray)
{
    passStartUp();
    fForm->show();
    fCore->hideCabinet();
    EXPECT_FALSE(fForm->isVisible());

    fCore->ShowTrayBalloon(QStringLiteral("Title"), QStringLiteral("Text"));
    ASSERT_EQ(fTray->balloons.size(), 1);
    EXPECT_EQ(fTray->balloons[0].title, QStringLiteral("Title"));
    EXPECT_EQ(fTray->balloons[0].text, QStringLiteral("Text"));
    EXPECT_EQ(fTray->balloons[0].timeoutMs, 3000);
}
