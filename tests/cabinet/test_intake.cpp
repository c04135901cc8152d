#include "cabinet/frmqueue.h"
#include "cabinet/jobdialogs.h"
#include "cabinet/jobqueue.h"
#include "cabinet/printjob.h"
#include "common/folders.h"
#include "common/velquinerror.h"
#include "dialogs/messagedlg.h"
#include "faketrayicon.h"
#include "faxfixture.h"
#include "manualclock.h"
#include "platform/globalatom.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QTimer>

using TestSupport::waitFor;
using TestSupport::writeFile;
using namespace std::chrono_literals;

namespace {

// The dialogs of a job's turn, answered by the test.
class FakeJobDialogs : public TJobDialogs
{
public:
    void CheckCredentials(QObject *context, std::function<void(bool)> done) override
    {
        ++credentialChecks;
        // The real store answers from the event loop, never at once.
        QTimer::singleShot(0, context, [this, done] { done(credentials); });
    }
    void ShowSettingsDialog() override
    {
        ++settingsShown;
        credentials = settingsGiveCredentials;
    }
    void ShowSendFaxDialog(const TPrintJob &job) override
    {
        showEnabledDuringDialog =
            cabinet->findChild<QAction *>(QStringLiteral("Show1"))->isEnabled();
        if (job.DocName == failingDocument)
            throw VelquinError(QStringLiteral("The dialog of %1 failed").arg(job.DocName));
        sent.append(job);
    }

    QWidget *cabinet = nullptr;
    QString failingDocument;
    bool credentials = true;
    bool settingsGiveCredentials = false;
    int credentialChecks = 0;
    int settingsShown = 0;
    bool showEnabledDuringDialog = true;
    QList<TPrintJob> sent;
};

} // namespace

class IntakeTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Folders::RunStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        QApplication::setQuitOnLastWindowClosed(false);
        fForm = std::make_unique<TfrmQueue>(nullptr, std::make_unique<FakeTrayIcon>(), fClock);
        fForm->minimizeTimer->stop();
        auto dialogs = std::make_unique<FakeJobDialogs>();
        fDialogs = dialogs.get();
        fDialogs->cabinet = fForm.get();
        fForm->setJobDialogs(std::move(dialogs));
    }
    void TearDown() override { MessageDlgSeam::setResponder({}); }

    // One period of the job timer; the credential check it starts answers from the event loop.
    void tick() { fClock.advance(1000ms); }

    // A printed document and its job file, as the printer driver leaves them.
    QString printJob(const QString &name, int pages = 2)
    {
        std::vector<FaxFixture::Picture> pictures;
        for (int i = 0; i < pages; ++i) {
            FaxFixture::Picture page = FaxFixture::Picture::bilevel(2480, 350);
            page.scatter(unsigned(i + 1), 2);
            pictures.push_back(page);
        }
        const QString tiff = path(QStringLiteral("spool/%1.tif").arg(name));
        QDir().mkpath(path(QStringLiteral("spool")));
        EXPECT_TRUE(FaxFixture::writeTiff(tiff, pictures));
        const QString job = path(QStringLiteral("spool/%1.job").arg(name));
        writeFile(job, "[TIFF]\r\nFile0=" + tiff.toUtf8() + "\r\n");
        return job;
    }

    QStringList queueLines() const
    {
        QStringList lines;
        const auto *list = fForm->findChild<QListWidget *>(QStringLiteral("ListBox1"));
        for (int i = 0; i < list->count(); ++i)
            lines.append(list->item(i)->text());
        return lines;
    }

    ManualClock fClock;
    std::unique_ptr<TfrmQueue> fForm;
    FakeJobDialogs *fDialogs = nullptr;
};

TEST_F(IntakeTest, OnePrintBecomesAFaxImageAndItsDialogOpensWithinASecond)
{
    const QString job = printJob(QStringLiteral("one"), 2);
    const QString tiff = path(QStringLiteral("spool/one.tif"));
    fForm->ReceivedBIFile(job);

    EXPECT_FALSE(QFileInfo::exists(job));
    EXPECT_FALSE(QFileInfo::exists(tiff));
    EXPECT_EQ(queueLines(), QStringList({job + QStringLiteral("(Generated)")}));
    const QString key = fForm->Correlation;
    EXPECT_EQ(key.size(), 32);
    const QString image =
        Folders::DataDir() + QStringLiteral("temp/") + key + QStringLiteral(".TIF");
    EXPECT_EQ(fForm->APFImageName, image);
    const std::vector<FaxFixture::FaxPage> pages = FaxFixture::readFax(image);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].picture.width, 1728);

    fClock.advance(999ms);
    EXPECT_EQ(fDialogs->credentialChecks, 0);
    fClock.advance(1ms);
    EXPECT_EQ(fDialogs->credentialChecks, 1);
    ASSERT_TRUE(waitFor([&] { return fDialogs->sent.size() == 1; }));
    EXPECT_EQ(fDialogs->sent[0].Correlation, key);
    EXPECT_EQ(fDialogs->sent[0].APFImageName, image);
    EXPECT_TRUE(fDialogs->sent[0].ConversionError.isEmpty());
    EXPECT_FALSE(fDialogs->showEnabledDuringDialog);
    EXPECT_TRUE(fForm->findChild<QAction *>(QStringLiteral("Show1"))->isEnabled());
    EXPECT_NE(GlobalAtoms::GlobalFindAtom(job + QChar(27) + job), 0);

    // The served job leaves the queue on the next tick.
    EXPECT_EQ(queueLines(), QStringList({job + QStringLiteral("(Sent)")}));
    EXPECT_TRUE(fForm->sendFaxTimer->isActive());
    tick();
    EXPECT_TRUE(queueLines().isEmpty());
}

TEST_F(IntakeTest, TwoJobsBeforeTheFirstDialogEachSendTheirOwnImage)
{
    fForm->ReceivedBIFile(printJob(QStringLiteral("first")));
    const QString firstKey = fForm->Correlation;
    fForm->ReceivedBIFile(printJob(QStringLiteral("second")));
    const QString secondKey = fForm->Correlation;
    ASSERT_NE(firstKey, secondKey);

    tick();
    ASSERT_TRUE(waitFor([&] { return fDialogs->sent.size() == 1; }));
    tick();
    ASSERT_TRUE(waitFor([&] { return fDialogs->sent.size() == 2; }));
    EXPECT_EQ(fDialogs->sent[0].Correlation, firstKey);
    EXPECT_TRUE(fDialogs->sent[0].APFImageName.contains(firstKey));
    EXPECT_EQ(fDialogs->sent[1].Correlation, secondKey);
    EXPECT_TRUE(fDialogs->sent[1].APFImageName.contains(secondKey));
}

TEST_F(IntakeTest, WithoutCredentialsTheSettingsComeFirstAndCancellingDropsTheJob)
{
    fDialogs->credentials = false;
    fForm->ReceivedBIFile(printJob(QStringLiteral("nocred")));
    tick();
    ASSERT_TRUE(waitFor(
        [&] { return fDialogs->credentialChecks == 2 && fForm->sendFaxTimer->isActive(); }));
    EXPECT_EQ(fDialogs->settingsShown, 1);
    EXPECT_TRUE(fDialogs->sent.isEmpty());
    tick();
    EXPECT_TRUE(queueLines().isEmpty());

    // Credentials given in the settings dialog let the job go on.
    fDialogs->settingsGiveCredentials = true;
    fForm->ReceivedBIFile(printJob(QStringLiteral("withcred")));
    tick();
    ASSERT_TRUE(waitFor([&] { return fDialogs->sent.size() == 1; }));
    EXPECT_EQ(fDialogs->settingsShown, 2);
}

TEST_F(IntakeTest, AJobFileWithoutItsDocumentStillOpensTheDialogAndSaysWhy)
{
    const QString job = path(QStringLiteral("spool/empty.job"));
    writeFile(job, "[TIFF]\r\n");
    fForm->ReceivedBIFile(job);
    EXPECT_FALSE(QFileInfo::exists(job));
    tick();
    ASSERT_TRUE(waitFor([&] { return fDialogs->sent.size() == 1; }));
    EXPECT_FALSE(fDialogs->sent[0].ConversionError.isEmpty());
}

TEST_F(IntakeTest, AJobWhoseFilesCannotBeDeletedIsReportedAndNeverHoldsBackOthers)
{
    // A directory named as the printed document: it cannot be converted nor deleted as a file.
    QDir().mkpath(path(QStringLiteral("spool/stuck.tif")));
    const QString stuck = path(QStringLiteral("spool/stuck.job"));
    writeFile(stuck,
              "[TIFF]\r\nFile0=" + path(QStringLiteral("spool/stuck.tif")).toUtf8() + "\r\n");
    try {
        fForm->ReceivedBIFile(stuck);
        FAIL() << "the job's files could not be deleted";
    } catch (const VelquinError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("stuck.tif")));
    }
    EXPECT_TRUE(queueLines().isEmpty());

    const QString next = printJob(QStringLiteral("next"));
    fForm->ReceivedBIFile(next);
    tick();
    ASSERT_TRUE(waitFor([&] { return fDialogs->sent.size() == 1; }));
    EXPECT_EQ(fDialogs->sent[0].DocName, next);
}

TEST_F(IntakeTest, ADialogThatFailsIsShownAndTheNextJobIsServed)
{
    QList<MessageRequest> shown;
    MessageDlgSeam::setResponder([&shown](const MessageRequest &request) {
        shown.append(request);
        return QMessageBox::Ok;
    });
    const QString failing = printJob(QStringLiteral("failing"));
    fDialogs->failingDocument = failing;
    fForm->ReceivedBIFile(failing);
    fForm->ReceivedBIFile(printJob(QStringLiteral("after")));

    tick();
    ASSERT_TRUE(waitFor([&] { return shown.size() == 1; }));
    EXPECT_EQ(shown[0].type, MsgDlgType::Error);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("failing.job failed")));
    EXPECT_TRUE(fForm->findChild<QAction *>(QStringLiteral("Show1"))->isEnabled());

    tick();
    ASSERT_TRUE(waitFor([&] { return fDialogs->sent.size() == 1; }));
    EXPECT_EQ(fDialogs->sent[0].Correlation, fForm->Correlation);
}

TEST(PrintJob, JobStringShowsTheState)
{
    TPrintJob job;
    job.DocName = QStringLiteral("/spool/a.job");
    EXPECT_EQ(job.JobString(), QStringLiteral("/spool/a.job(Printing)"));
    job.State = TState::Sent;
    EXPECT_EQ(job.JobString(), QStringLiteral("/spool/a.job(Sent)"));
}
