#include "cabinet/cabinetcore.h"
#include "cabinet/faxlistmodel.h"
#include "cabinet/frmqueue.h"
#include "cabinet/jobqueue.h"
#include "cabinet/printjob.h"
#include "common/folders.h"
#include "common/velquinerror.h"
#include "contacts/addressbookfile.h"
#include "dialogs/messagedlg.h"
#include "fakejobdialogs.h"
#include "faketrayicon.h"
#include "faxfixture.h"
#include "manualclock.h"
#include "memorycredentialstore.h"
#include "messageboxes.h"
#include "register/faxregister.h"
#include "settings/usersettings.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <filesystem>

using namespace std::chrono_literals;
using TestSupport::waitFor;
using TestSupport::writeFile;

class CabinetStartupTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        m_core.reset();
        CredentialStoreSeam::setStore(nullptr);
    }

    void createCabinet()
    {
        m_core = std::make_unique<CabinetCore>(fakeJobDialogs(m_dialogs),
                                               std::make_unique<FakeTrayIcon>(), m_clock);
        showFailures();
    }
    // The core's failures shown as the cabinet window shows them.
    void showFailures()
    {
        QObject::connect(
            m_core.get(), &CabinetCore::failed, m_core.get(),
            [](const QString &message) { ShowException(nullptr, VelquinError(message)); });
    }

    // The job timer's next turn, and the dialog it opens.
    [[nodiscard]] bool serveJobs(int count)
    {
        // The job's document converts on a worker first.
        const auto converted = [&] {
            const TPrintJob *head = m_core->jobs().head();
            return head && head->State != TState::Printing;
        };
        if (!waitFor(converted))
            return false;
        m_clock.advance(1000ms);
        return waitFor([&] { return m_dialogs->sent.size() == count; }, 2500);
    }

    // A printed page and its job file, as the printer driver leaves them.
    QString printJob()
    {
        QDir().mkpath(path(QStringLiteral("spool")));
        const QString tiff = path(QStringLiteral("spool/page.tif"));
        EXPECT_TRUE(FaxFixture::writeTiff(tiff, {FaxFixture::Picture::bilevel(1728, 200)}));
        const QString job = path(QStringLiteral("spool/page.job"));
        writeFile(job, "[TIFF]\r\nFile0=" + tiff.toUtf8() + "\r\n");
        return job;
    }

    void recordFax(const QString &correlation)
    {
        FaxRecord record;
        record.recip = QStringLiteral("15550100123@Anna");
        record.subject = QStringLiteral("Report");
        record.status = FaxStatus::InProgress;
        record.correlation = correlation;
        record.serverip = QStringLiteral("fax.example");
        record.driver = 1;
        m_core->saveFaxInfo(record, QString());
    }

    ManualClock m_clock;
    TestSupport::MessageBoxes m_boxes;
    QList<MessageRequest> &m_asked = m_boxes.asked;
    FakeJobDialogs *m_dialogs = nullptr;
    std::unique_ptr<CabinetCore> m_core;
};

// The "fax" folder cannot be made (a file has its name), so no register can be written.
TEST_F(CabinetStartupTest, RegisterThatCannotBeWrittenIsShownAndTheCabinetRunsOn)
{
    const QString fax = Folders::DataDir() + QStringLiteral("fax");
    writeFile(fax, "in the way");
    createCabinet();

    // Told once the event loop runs, when the window listens.
    ASSERT_TRUE(waitFor([&] { return !m_asked.isEmpty(); }));
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked[0].type, MsgDlgType::Error);
    EXPECT_TRUE(m_asked[0].text.startsWith(QStringLiteral("Unable to write to ") +
                                           faxDataFilePath() + u": "))
        << m_asked[0].text.toStdString();
    EXPECT_FALSE(m_core->cdsfaxdata().isOpen());
    EXPECT_TRUE(m_core->jobTimerActive());
    EXPECT_FALSE(m_core->refreshAllowed());

    // The list is empty, and print jobs are still taken in and served.
    m_core->FillFaxList();
    EXPECT_EQ(m_core->faxList().rowCount(), 0);
    m_core->ReceivedBIFile(printJob());
    ASSERT_TRUE(serveJobs(1));

    // Recording a fax reports the register's own error; once the folder is put right, the
    // next fax is recorded.
    EXPECT_THROW(recordFax(m_dialogs->sent[0].Correlation), VelquinError);
    QFile::remove(fax);
    QDir().mkdir(fax);
    recordFax(m_dialogs->sent[0].Correlation);
    EXPECT_TRUE(m_core->cdsfaxdata().isOpen());
    EXPECT_EQ(m_core->cdsfaxdata().rowCount(), 1);
    EXPECT_EQ(m_core->faxList().rowCount(), 1);
    EXPECT_EQ(m_asked.size(), 1);
}

// A register file that cannot be read is kept aside and the cabinet starts empty: the user is
// told what happened and where the old file is, without a box that holds up the start.
TEST_F(CabinetStartupTest, ADamagedRegisterIsToldInTheCabinetAndTheTray)
{
    QDir().mkpath(Folders::DataDir() + QStringLiteral("fax"));
    writeFile(faxDataFilePath(), "<?xml version=\"1.0\"?><faxregister version=\"1\"><fields>");
    auto tray = std::make_unique<FakeTrayIcon>();
    FakeTrayIcon &balloons = *tray;
    m_core =
        std::make_unique<CabinetCore>(CabinetCore::JobDialogsFactory(), std::move(tray), m_clock);
    showFailures();
    const QString kept = m_core->cdsfaxdata().damagedFileKeptAs();
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(m_asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();
    EXPECT_EQ(m_core->cdsfaxdata().rowCount(), 0);

    const QString notice = m_core->notice();
    EXPECT_TRUE(notice.contains(faxDataFilePath())) << notice.toStdString();
    EXPECT_TRUE(notice.contains(m_core->cdsfaxdata().damageReason())) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("kept as ") + kept)) << notice.toStdString();

    // The balloon waits for the event loop, when the window has set the tray up.
    EXPECT_TRUE(balloons.balloons.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !balloons.balloons.isEmpty(); }));
    EXPECT_TRUE(m_asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();
    ASSERT_EQ(balloons.balloons.size(), 1);
    EXPECT_EQ(balloons.balloons[0].title,
              QStringLiteral("The list of sent faxes could not be read"));
    EXPECT_TRUE(balloons.balloons[0].text.contains(kept))
        << balloons.balloons[0].text.toStdString();

    QSignalSpy changed(m_core.get(), &CabinetCore::stateChanged);
    m_core->dismissNotice();
    EXPECT_TRUE(m_core->notice().isEmpty());
    EXPECT_EQ(changed.count(), 1);

    // A register that reads well tells nothing.
    m_core.reset();
    createCabinet();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_core->notice().isEmpty());
}

// The window shows the notice above the list whenever it is on screen, until it is dismissed.
TEST_F(CabinetStartupTest, TheCabinetWindowShowsTheNoticeUntilDismissed)
{
    QDir().mkpath(Folders::DataDir() + QStringLiteral("fax"));
    writeFile(faxDataFilePath(), "not a register");
    CabinetCore core(CabinetCore::JobDialogsFactory(), std::make_unique<FakeTrayIcon>(), m_clock);
    TfrmQueue form(core);
    form.show();
    m_clock.advance(50ms); // into the tray, as after every start
    EXPECT_FALSE(form.isVisible());
    form.ShowFromTray();
    ASSERT_TRUE(form.isVisible());

    auto *panel = form.findChild<QWidget *>(QStringLiteral("NoticePanel"));
    auto *label = form.findChild<QLabel *>(QStringLiteral("NoticeLabel"));
    auto *dismiss = form.findChild<QPushButton *>(QStringLiteral("NoticeDismiss"));
    ASSERT_TRUE(panel && label && dismiss);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(label->text(), core.notice());
    EXPECT_TRUE(label->text().contains(core.cdsfaxdata().damagedFileKeptAs()));
    // Reached from the keyboard like every other control.
    EXPECT_TRUE(dismiss->focusPolicy() & Qt::TabFocus);

    dismiss->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(core.notice().isEmpty());
    form.hide();
    form.ShowFromTray();
    EXPECT_FALSE(panel->isVisible());
}

// Everything the client writes into the data folder is readable by the user alone.
TEST_F(CabinetStartupTest, FilesInTheDataFolderAreTheOwnersAlone)
{
    CredentialStoreSeam::setStore(std::make_unique<MemoryCredentialStore>());
    // An address book written by an earlier version, readable by everyone.
    QDir().mkpath(Folders::DataDir() + QStringLiteral("address"));
    writeFile(AddressBookFileName(), "Test$@#Number$@#$@#15550100123\r\n");
    std::filesystem::permissions(
        AddressBookFileName().toStdString(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
            std::filesystem::perms::group_read | std::filesystem::perms::others_read);

    createCabinet();
    m_core->ReceivedBIFile(printJob());
    ASSERT_TRUE(serveJobs(1));
    recordFax(m_dialogs->sent[0].Correlation);
    SaveAddressToFile(QStringLiteral("Ann"), QStringLiteral("Lee"), QString(),
                      QStringLiteral("5550100"));
    bool saved = false;
    UserSettings::save({QStringLiteral("Ann Lee"), QString(), QString(), QString(),
                        QStringLiteral("ann"), QStringLiteral("pw")},
                       m_core.get(), [&](std::exception_ptr error) {
                           EXPECT_FALSE(error);
                           saved = true;
                       });
    ASSERT_TRUE(waitFor([&] { return saved; }));
    EXPECT_TRUE(m_asked.isEmpty());

    using std::filesystem::perms;
    const perms file = perms::owner_read | perms::owner_write;
    const struct
    {
        QString path;
        perms mode;
    } expected[] = {
        {Folders::DataDir(), perms::owner_all},
        {Folders::DataDir() + QStringLiteral("fax"), perms::owner_all},
        {Folders::DataDir() + QStringLiteral("temp"), perms::owner_all},
        {Folders::DataDir() + QStringLiteral("address"), perms::owner_all},
        {faxDataFilePath(), file},
        {m_dialogs->sent[0].APFImageName, file},
        {AddressBookFileName(), file},
        {UserSettings::fileName(), file},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.path.toStdString());
        ASSERT_TRUE(QFileInfo::exists(e.path));
        EXPECT_EQ(std::filesystem::status(e.path.toStdString()).permissions(), e.mode);
    }
}
