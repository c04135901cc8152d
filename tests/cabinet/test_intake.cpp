#include "cabinet/cabinetcore.h"
#include "cabinet/jobintake.h"
#include "cabinet/jobqueue.h"
#include "cabinet/jobscheduler.h"
#include "cabinet/printjob.h"
#include "common/exceptionreport.h"
#include "common/folders.h"
#include "common/printspool.h"
#include "common/velquinerror.h"
#include "dialogs/messagedlg.h"
#include "fakejobdialogs.h"
#include "faketrayicon.h"
#include "faxfixture.h"
#include "manualclock.h"
#include "platform/exceptiontracking.h"
#include "platform/globalatom.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

using TestSupport::waitFor;
using TestSupport::writeFile;
using namespace std::chrono_literals;

namespace {

// The real conversion, held back until the test lets the document through. Destroying the gate
// lets every document through.
class ConversionGate
{
public:
    ~ConversionGate() { release(QString()); }

    JobIntake::Converter converter()
    {
        return [state = m_state](QIODevice &source, const QString &sourcePath,
                                 const QString &targetPath) {
            std::unique_lock lock(state->mutex);
            ++state->waiting;
            const QString name = QFileInfo(sourcePath).fileName();
            // Bounded, so a failing test cannot hang the worker.
            state->condition.wait_for(lock, std::chrono::seconds(10), [&] {
                return state->open.contains(name) || state->open.contains(QString());
            });
            lock.unlock();
            return convertDeviceToFax(source, sourcePath, targetPath);
        };
    }
    // Lets the document of that file name through; an empty name lets every one through.
    void release(const QString &documentName)
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->open.insert(documentName);
        }
        m_state->condition.notify_all();
    }
    int waiting() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->waiting;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable condition;
        QSet<QString> open;
        int waiting = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// What a file is and holds, read without following a final symbolic link.
QString fingerprint(const QString &path)
{
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    if (S_ISLNK(status.st_mode))
        return u"link to " + QFileInfo(path).symLinkTarget();
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("folder");
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("pipe");
    return u"file " + QString::fromLatin1(TestSupport::readFile(path).toHex());
}

} // namespace

class IntakeTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        // The test's printer leaves its jobs in spool/ and in a folder named in Cyrillic, both
        // print spools of the installation (the file in UTF-8, as its byte-order mark says).
        writeFile(path(QStringLiteral("program/ini/params.ini")),
                  "\xEF\xBB\xBF[APP]\r\nSPOOLDIRS=" + path(QStringLiteral("spool")).toUtf8() + ';' +
                      path(QStringLiteral("Печать/Документы")).toUtf8() + "\r\n");
        m_core = std::make_unique<CabinetCore>(fakeJobDialogs(m_dialogs),
                                               std::make_unique<FakeTrayIcon>(), m_clock);
        // The core's failures shown as the cabinet window shows them.
        QObject::connect(
            m_core.get(), &CabinetCore::failed, m_core.get(),
            [](const QString &message) { ShowException(nullptr, VelquinError(message)); });
        m_dialogs->whileOpen = [this] { m_showAllowedDuringDialog = m_core->showAllowed(); };
        // The window shows the queue: every change to it must be one a view can follow.
        m_queueTester = std::make_unique<QAbstractItemModelTester>(
            &m_core->jobs(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // A message box nobody expected is recorded, never left waiting for a click.
        MessageDlgSeam::setResponder([this](const MessageRequest &request) {
            m_shown.append(request.text);
            return QMessageBox::Ok;
        });
        ExceptionTracking::start();
        QDir().mkpath(path(QStringLiteral("error")));
        ExceptionReports::setErrorDir(path(QStringLiteral("error/")));
    }
    void TearDown() override
    {
        ExceptionReports::setErrorDir(QString());
        ExceptionTracking::stop();
        MessageDlgSeam::setResponder({});
    }

    // The first line of each exception report written since the last call, which removes them.
    QStringList takeReports()
    {
        QDir errors(path(QStringLiteral("error")));
        QStringList firstLines;
        for (const QString &name : errors.entryList(QDir::Files)) {
            firstLines.append(QString::fromUtf8(TestSupport::readFile(errors.filePath(name)))
                                  .section(QStringLiteral("\r\n"), 0, 0));
            errors.remove(name);
        }
        return firstLines;
    }

    // One period of the job timer; the credential check it starts answers from the event loop.
    void tick() { m_clock.advance(1000ms); }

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

    // Every job of the queue has its fax image (or its reason why not).
    [[nodiscard]] bool converted()
    {
        return waitFor([&] { return !queueLines().join(u' ').contains(u"(Printing)"); });
    }

    // The queue's lines, as the window shows them.
    QStringList queueLines() const
    {
        QStringList lines;
        const JobQueue &queue = m_core->jobs();
        for (int row = 0; row < queue.rowCount(); ++row)
            lines.append(queue.index(row).data().toString());
        return lines;
    }
    // The key and fax image of the job just received.
    const TPrintJob &receive(const QString &jobFile)
    {
        static const TPrintJob none;
        const TPrintJob *job = m_core->ReceivedBIFile(jobFile);
        if (!job)
            ADD_FAILURE() << "the job file was passed over";
        return job ? *job : none;
    }

    ManualClock m_clock;
    QStringList m_shown;
    FakeJobDialogs *m_dialogs = nullptr;
    std::unique_ptr<CabinetCore> m_core;
    std::unique_ptr<QAbstractItemModelTester> m_queueTester;
    bool m_showAllowedDuringDialog = true;
};

TEST_F(IntakeTest, OnePrintBecomesAFaxImageAndItsDialogOpensWithinASecond)
{
    const QString job = printJob(QStringLiteral("one"), 2);
    const QString tiff = path(QStringLiteral("spool/one.tif"));
    const TPrintJob &taken = receive(job);
    const QString key = taken.Correlation;
    const QString apfImageName = taken.APFImageName;
    EXPECT_EQ(queueLines(), QStringList({job + QStringLiteral("(Printing)")}));
    ASSERT_TRUE(converted());

    EXPECT_FALSE(QFileInfo::exists(job));
    EXPECT_FALSE(QFileInfo::exists(tiff));
    EXPECT_EQ(queueLines(), QStringList({job + QStringLiteral("(Generated)")}));
    EXPECT_EQ(key.size(), 32);
    const QString image =
        Folders::DataDir() + QStringLiteral("temp/") + key + QStringLiteral(".TIF");
    EXPECT_EQ(apfImageName, image);
    const std::vector<FaxFixture::FaxPage> pages = FaxFixture::readFax(image);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].picture.width, 1728);

    m_clock.advance(999ms);
    EXPECT_EQ(m_dialogs->credentialChecks, 0);
    m_clock.advance(1ms);
    EXPECT_EQ(m_dialogs->credentialChecks, 1);
    ASSERT_TRUE(waitFor([&] { return m_dialogs->sent.size() == 1; }));
    EXPECT_EQ(m_dialogs->sent[0].Correlation, key);
    EXPECT_EQ(m_dialogs->sent[0].APFImageName, image);
    EXPECT_TRUE(m_dialogs->sent[0].ConversionError.isEmpty());
    EXPECT_FALSE(m_showAllowedDuringDialog);
    EXPECT_TRUE(m_core->showAllowed());
    EXPECT_NE(GlobalAtoms::globalFindAtom(job + QChar(27) + job), 0);

    // The served job leaves the queue on the next tick.
    EXPECT_EQ(queueLines(), QStringList({job + QStringLiteral("(Sent)")}));
    EXPECT_TRUE(m_core->jobTimerActive());
    tick();
    EXPECT_TRUE(queueLines().isEmpty());
}

TEST_F(IntakeTest, TwoJobsBeforeTheFirstDialogEachSendTheirOwnImage)
{
    const QString firstKey = receive(printJob(QStringLiteral("first"))).Correlation;
    const QString secondKey = receive(printJob(QStringLiteral("second"))).Correlation;
    ASSERT_NE(firstKey, secondKey);
    ASSERT_TRUE(converted());

    tick();
    ASSERT_TRUE(waitFor([&] { return m_dialogs->sent.size() == 1; }));
    tick();
    ASSERT_TRUE(waitFor([&] { return m_dialogs->sent.size() == 2; }));
    EXPECT_EQ(m_dialogs->sent[0].Correlation, firstKey);
    EXPECT_TRUE(m_dialogs->sent[0].APFImageName.contains(firstKey));
    EXPECT_EQ(m_dialogs->sent[1].Correlation, secondKey);
    EXPECT_TRUE(m_dialogs->sent[1].APFImageName.contains(secondKey));
}

TEST_F(IntakeTest, WithoutCredentialsTheSettingsComeFirstAndCancellingDropsTheJob)
{
    m_dialogs->credentials = false;
    m_core->ReceivedBIFile(printJob(QStringLiteral("nocred")));
    ASSERT_TRUE(converted());
    tick();
    ASSERT_TRUE(
        waitFor([&] { return m_dialogs->credentialChecks == 2 && m_core->jobTimerActive(); }));
    EXPECT_EQ(m_dialogs->settingsShown, 1);
    EXPECT_TRUE(m_dialogs->sent.isEmpty());
    tick();
    EXPECT_TRUE(queueLines().isEmpty());

    // Credentials given in the settings dialog let the job go on.
    m_dialogs->settingsGiveCredentials = true;
    m_core->ReceivedBIFile(printJob(QStringLiteral("withcred")));
    ASSERT_TRUE(converted());
    tick();
    ASSERT_TRUE(waitFor([&] { return m_dialogs->sent.size() == 1; }));
    EXPECT_EQ(m_dialogs->settingsShown, 2);
}

TEST_F(IntakeTest, AJobFileWithoutItsDocumentStillOpensTheDialogAndSaysWhy)
{
    const QString job = path(QStringLiteral("spool/empty.job"));
    writeFile(job, "[TIFF]\r\nFile0=\r\n");
    m_core->ReceivedBIFile(job);
    ASSERT_TRUE(converted());
    EXPECT_FALSE(QFileInfo::exists(job));
    tick();
    ASSERT_TRUE(waitFor([&] { return m_dialogs->sent.size() == 1; }));
    EXPECT_FALSE(m_dialogs->sent[0].ConversionError.isEmpty());
    EXPECT_EQ(takeReports(), QStringList{u"VelquinError: " + m_dialogs->sent[0].ConversionError});
}

// What the printer driver may hand over and what becomes of it: a refused job file queues
// nothing; a refused or unconvertible document still lets its job go on with the reason, for its
// Send Fax dialog to tell. Either way the file named is left exactly as it was.
TEST_F(IntakeTest, WhatIsNotARegularFileOrTooLargeIsRefusedAndLeftAsItIs)
{
    const QString spool = path(QStringLiteral("spool"));
    QDir().mkpath(spool);
    const auto jobNaming = [&](const QString &name, const QString &document) {
        const QString job = spool + u'/' + name + QStringLiteral(".job");
        writeFile(job, "[TIFF]\r\nFile0=" + QFile::encodeName(document) + "\r\n");
        return job;
    };
    struct Case
    {
        const char *name;
        std::function<QString()> make; // leaves the file at kept, returns the job file
        QString kept;
        bool jobRefused;
        QString reason;
    };
    const QString folder = spool + QStringLiteral("/folder.tif");
    const QString pipe = spool + QStringLiteral("/pipe.tif");
    const QString link = spool + QStringLiteral("/link.tif");
    const QString letter = spool + QStringLiteral("/letter.txt");
    const QString large = spool + QStringLiteral("/large.job");
    const QString pipeJob = spool + QStringLiteral("/pipe.job");
    const Case cases[] = {
        {"document is a folder",
         [&] {
             QDir().mkpath(folder);
             return jobNaming(QStringLiteral("folder"), folder);
         },
         folder, false, QStringLiteral("is a folder")},
        {"document is a pipe",
         [&] {
             ::mkfifo(QFile::encodeName(pipe).constData(), 0600);
             return jobNaming(QStringLiteral("pipe"), pipe);
         },
         pipe, false, QStringLiteral("is a pipe")},
        {"document is a symbolic link to a document",
         [&] {
             const QString target = printJob(QStringLiteral("target"));
             QFile::remove(target);
             QFile::link(spool + QStringLiteral("/target.tif"), link);
             return jobNaming(QStringLiteral("link"), link);
         },
         link, false, QStringLiteral("is a symbolic link")},
        {"document is no image",
         [&] {
             writeFile(letter, "Dear Anna,\r\nthis is no picture.\r\n");
             return jobNaming(QStringLiteral("letter"), letter);
         },
         letter, false, QStringLiteral("letter.txt")},
        {"job file over 64 KiB",
         [&] {
             writeFile(large, "[TIFF]\r\nFile0=" + QFile::encodeName(letter) + "\r\n;" +
                                  QByteArray(64 * 1024, 'x') + "\r\n");
             return large;
         },
         large, true, QStringLiteral("is larger than 65536 bytes")},
        {"job file is a pipe",
         [&] {
             ::mkfifo(QFile::encodeName(pipeJob).constData(), 0600);
             return pipeJob;
         },
         pipeJob, true, QStringLiteral("is a pipe")},
    };
    for (const Case &refusal : cases) {
        SCOPED_TRACE(refusal.name);
        const QString job = refusal.make();
        const QString before = fingerprint(refusal.kept);
        const QString linkTarget = fingerprint(spool + QStringLiteral("/target.tif"));
        if (refusal.jobRefused) {
            try {
                m_core->ReceivedBIFile(job);
                ADD_FAILURE() << "the job file was taken";
            } catch (const VelquinError &error) {
                EXPECT_TRUE(error.message().contains(refusal.reason))
                    << error.message().toStdString();
                EXPECT_TRUE(error.message().contains(job));
            }
            EXPECT_TRUE(queueLines().isEmpty());
            EXPECT_TRUE(takeReports().isEmpty()) << "a refused job is the user's to see";
        } else {
            m_core->ReceivedBIFile(job);
            ASSERT_TRUE(converted());
            ASSERT_EQ(m_core->jobs().count(), 1);
            const QString why = m_core->jobs().head()->ConversionError;
            EXPECT_TRUE(why.contains(refusal.reason)) << why.toStdString();
            EXPECT_TRUE(why.contains(refusal.kept)) << why.toStdString();
            const QStringList reports = takeReports();
            EXPECT_EQ(reports.size(), 1);
            EXPECT_TRUE(reports.value(0).contains(refusal.reason))
                << reports.join(u' ').toStdString();
            EXPECT_FALSE(QFileInfo::exists(job)) << "the job file has done its part";
            const qsizetype sent = m_dialogs->sent.size();
            tick();
            ASSERT_TRUE(waitFor([&] { return m_dialogs->sent.size() == sent + 1; }));
            tick();
            ASSERT_TRUE(waitFor([&] { return queueLines().isEmpty(); }));
        }
        EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
        m_shown.clear();
        EXPECT_EQ(fingerprint(refusal.kept), before);
        EXPECT_EQ(fingerprint(spool + QStringLiteral("/target.tif")), linkTarget);
    }
}

// Only a printer driver's files are deleted: a job file and the document it names, both in one
// folder that is a print spool. A file that is no print job is said to be one and left alone,
// and a job elsewhere goes ahead with both its files kept, whatever way its paths are spelled.
TEST_F(IntakeTest, OnlyAJobAndItsDocumentTogetherInASpoolAreDeleted)
{
    ASSERT_NO_THROW(PrintSpool::prepare());
    const QString userSpool = PrintSpool::folder();
    const QString listedSpool = path(QStringLiteral("spool"));
    const QString elsewhere = path(QStringLiteral("Documents"));
    for (const QString &folder : {listedSpool, elsewhere})
        QDir().mkpath(folder);
    // A symbolic link that leads into a spool, and one inside a spool that leads out of it.
    QFile::link(listedSpool, path(QStringLiteral("spool-alias")));
    QFile::link(elsewhere, listedSpool + u"/out");

    // A document and its job file: the job file in jobFolder, the document in documentFolder,
    // named there as written (absolute unless it starts with ".").
    const auto print = [&](const QString &jobFolder, const QString &documentFolder,
                           const QString &name) {
        FaxFixture::Picture page = FaxFixture::Picture::bilevel(1728, 200);
        page.scatter(3, 2);
        const QString document = documentFolder + u'/' + name + u".tif";
        EXPECT_TRUE(FaxFixture::writeTiff(document, {page}));
        const QString job = jobFolder + u'/' + name + u".job";
        writeFile(job, "[TIFF]\r\nFile0=" + document.toUtf8() + "\r\n");
        return std::pair{job, document};
    };
    struct Job
    {
        const char *name;
        QString jobFolder;
        QString documentFolder;
        bool deleted;
    };
    const Job jobs[] = {
        {"in the user's spool", userSpool, userSpool, true},
        {"in a listed spool", listedSpool, listedSpool, true},
        {"in a listed spool through a link to it", path(QStringLiteral("spool-alias")),
         path(QStringLiteral("spool-alias")), true},
        {"in the documents", elsewhere, elsewhere, false},
        {"beside the spool through ..", listedSpool + u"/..", listedSpool + u"/..", false},
        {"through a link out of the spool", listedSpool + u"/out", listedSpool + u"/out", false},
        {"in the spool naming a document elsewhere", listedSpool, elsewhere, false},
        {"in the spool naming a document through a link out", listedSpool, listedSpool + u"/out",
         false},
        {"elsewhere naming a document in the spool", elsewhere, userSpool, false},
    };
    int n = 0;
    for (const Job &c : jobs) {
        SCOPED_TRACE(c.name);
        const auto [job, document] =
            print(c.jobFolder, c.documentFolder, QStringLiteral("job%1").arg(++n));
        const TPrintJob &taken = receive(job);
        const QString image = taken.APFImageName;
        ASSERT_TRUE(converted());
        EXPECT_TRUE(m_core->jobs().head()->ConversionError.isEmpty());
        EXPECT_EQ(FaxFixture::readFax(image).size(), 1u) << "the job goes ahead";
        EXPECT_EQ(QFileInfo::exists(job), !c.deleted);
        EXPECT_EQ(QFileInfo::exists(document), !c.deleted);
        tick();
        ASSERT_TRUE(waitFor([&] { return m_dialogs->sent.size() == n; }));
        tick();
        ASSERT_TRUE(waitFor([&] { return queueLines().isEmpty(); }));
    }

    // What "Open with" hands over: any file at all, in a spool or not.
    struct NotAJob
    {
        const char *name;
        QByteArray content;
    };
    const NotAJob notJobs[] = {
        {"notes.txt", "Dear Anna,\r\n[TIFF] File0 is what the printer writes.\r\n"},
        {"empty.job", ""},
        {"settings.ini", "[PRINT]\r\nFile0=/etc/passwd\r\n"},
        {"other.job", "[TIFF]\r\nFile1=" + QFile::encodeName(elsewhere) + "/job4.tif\r\n"},
        {"binary.pdf", QByteArray("%PDF-1.4\n\0\xff\xfe[TIFF]\n", 19)},
    };
    for (const QString &folder : {elsewhere, userSpool, listedSpool}) {
        for (const NotAJob &c : notJobs) {
            SCOPED_TRACE(c.name);
            const QString file = folder + u'/' + QString::fromLatin1(c.name);
            writeFile(file, c.content);
            try {
                m_core->ReceivedBIFile(file);
                ADD_FAILURE() << "taken as a print job";
            } catch (const VelquinError &error) {
                EXPECT_EQ(error.message(),
                          file + QStringLiteral(" is not a print job, and was left as it is. To "
                                                "fax a document, print it to the printer "
                                                "\"Velquin Fax\"."));
            }
            EXPECT_EQ(TestSupport::readFile(file), c.content);
            EXPECT_TRUE(queueLines().isEmpty());
        }
    }
    EXPECT_TRUE(QFileInfo::exists(elsewhere + u"/job4.tif"));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
    EXPECT_TRUE(takeReports().isEmpty());
}

// Several program starts may hand over the same job at once (the printer's own and a starting
// program that finds it waiting in the spool, or a user's repeated "Open with"): the job is taken
// once, and the later hand-offs, whether it still converts, waits its turn or is gone from its
// spool, are passed over without a word.
TEST_F(IntakeTest, TheSameJobHandedOverThriceIsTakenOnceWithoutABox)
{
    const QString kept = path(QStringLiteral("Documents"));
    struct Case
    {
        const char *name;
        QString folder;
    };
    const Case cases[] = {
        {"in a spool", path(QStringLiteral("spool"))},
        {"outside a spool", kept},
    };
    qsizetype served = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(c.folder);
        FaxFixture::Picture page = FaxFixture::Picture::bilevel(1728, 200);
        page.scatter(5, 2);
        const QString document = c.folder + QStringLiteral("/thrice.tif");
        ASSERT_TRUE(FaxFixture::writeTiff(document, {page}));
        const QString job = c.folder + QStringLiteral("/thrice.job");
        writeFile(job, "[TIFF]\r\nFile0=" + document.toUtf8() + "\r\n");

        EXPECT_NE(m_core->ReceivedBIFile(job), nullptr);
        EXPECT_EQ(m_core->ReceivedBIFile(job), nullptr);
        ASSERT_TRUE(converted());
        EXPECT_EQ(m_core->ReceivedBIFile(job), nullptr);
        EXPECT_EQ(m_core->jobs().count(), 1);
        EXPECT_EQ(QFileInfo::exists(job), c.folder == kept);
        tick();
        ++served;
        ASSERT_TRUE(waitFor([&] { return m_dialogs->sent.size() == served; }));
        tick();
        ASSERT_TRUE(waitFor([&] { return queueLines().isEmpty(); }));
        EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
    }
    // A kept job handed over once its turn is over is a new job: the user opened it again.
    EXPECT_NE(m_core->ReceivedBIFile(kept + QStringLiteral("/thrice.job")), nullptr);
    ASSERT_TRUE(converted());
}

// The printer driver may name its document relative to the job file, and put both in a folder
// whose name is not in Latin letters.
TEST_F(IntakeTest, RelativeAndNonLatinDocumentPathsAreConvertedAndDeleted)
{
    struct Case
    {
        const char *name;
        QString folder;
        bool relative;
    };
    const Case cases[] = {
        {"relative to the job file", QStringLiteral("spool"), true},
        {"Cyrillic folder", QStringLiteral("Печать/Документы"), false},
    };
    for (const Case &print : cases) {
        SCOPED_TRACE(print.name);
        const QString folder = path(print.folder);
        QDir().mkpath(folder);
        const QString tiff = folder + QStringLiteral("/страница.tif");
        FaxFixture::Picture page = FaxFixture::Picture::bilevel(2480, 200);
        page.scatter(7, 2);
        ASSERT_TRUE(FaxFixture::writeTiff(tiff, {page}));
        const QString job = folder + QStringLiteral("/задание.job");
        writeFile(job, "[TIFF]\r\nFile0=" +
                           (print.relative ? QByteArray("./страница.tif") : tiff.toUtf8()) +
                           "\r\n");

        m_core->ReceivedBIFile(job);
        ASSERT_TRUE(converted());
        ASSERT_EQ(m_core->jobs().count(), 1);
        const TPrintJob &taken = *m_core->jobs().head();
        EXPECT_TRUE(taken.ConversionError.isEmpty()) << taken.ConversionError.toStdString();
        EXPECT_EQ(FaxFixture::readFax(taken.APFImageName).size(), 1u);
        EXPECT_FALSE(QFileInfo::exists(job));
        EXPECT_FALSE(QFileInfo::exists(tiff));
        tick();
        ASSERT_TRUE(waitFor([&] { return !m_dialogs->sent.isEmpty(); }));
        m_dialogs->sent.clear();
        tick();
        ASSERT_TRUE(waitFor([&] { return queueLines().isEmpty(); }));
    }
}

// The intake and the scheduler on their own, with conversions the test holds back.
class IntakeOrderTest : public IntakeTest
{
protected:
    void SetUp() override
    {
        IntakeTest::SetUp();
        m_queue = std::make_unique<JobQueue>();
        m_intake = std::make_unique<JobIntake>(*m_queue, m_clock, m_gate.converter());
        auto dialogs = std::make_unique<FakeJobDialogs>();
        m_ownDialogs = dialogs.get();
        m_scheduler = std::make_unique<JobScheduler>(*m_queue, std::move(dialogs));
    }
    void TearDown() override
    {
        m_gate.release(QString());
        m_scheduler.reset();
        m_intake.reset();
        IntakeTest::TearDown();
    }

    std::unique_ptr<JobQueue> m_queue;
    std::unique_ptr<JobIntake> m_intake;
    std::unique_ptr<JobScheduler> m_scheduler;
    ConversionGate m_gate;
    FakeJobDialogs *m_ownDialogs = nullptr;
};

TEST_F(IntakeOrderTest, JobsWhoseConversionsEndOutOfOrderAreServedInArrivalOrder)
{
    const QString first = printJob(QStringLiteral("first"));
    const QString second = printJob(QStringLiteral("second"));
    TPrintJob &firstJob = m_intake->receive(first);
    TPrintJob &secondJob = m_intake->receive(second);
    ASSERT_TRUE(waitFor([&] { return m_gate.waiting() == 2; }));

    m_gate.release(QStringLiteral("second.tif"));
    ASSERT_TRUE(waitFor([&] { return secondJob.State == TState::Generated; }));
    EXPECT_EQ(firstJob.State, TState::Printing);
    // The earlier job still converting holds the later one back.
    m_scheduler->serveHead();
    EXPECT_FALSE(m_scheduler->inTurn());

    m_gate.release(QStringLiteral("first.tif"));
    ASSERT_TRUE(waitFor([&] { return firstJob.State == TState::Generated; }));
    m_scheduler->serveHead();
    ASSERT_TRUE(waitFor([&] { return !m_scheduler->inTurn(); }));
    m_scheduler->serveHead();
    ASSERT_TRUE(waitFor([&] { return m_ownDialogs->sent.size() == 2; }));
    EXPECT_EQ(m_ownDialogs->sent[0].DocName, first);
    EXPECT_EQ(m_ownDialogs->sent[1].DocName, second);
}

TEST_F(IntakeOrderTest, ALongConversionIsAnnouncedOnceAfterASecond)
{
    QStringList announced;
    QObject::connect(m_intake.get(), &JobIntake::preparing, m_intake.get(),
                     [&](const QString &DocName) { announced.append(DocName); });
    const QString job = printJob(QStringLiteral("long"));
    TPrintJob &taken = m_intake->receive(job);
    m_clock.advance(999ms);
    EXPECT_TRUE(announced.isEmpty());
    m_clock.advance(1ms);
    EXPECT_EQ(announced, QStringList({job}));
    m_clock.advance(5000ms);
    EXPECT_EQ(announced.size(), 1);

    m_gate.release(QStringLiteral("long.tif"));
    ASSERT_TRUE(waitFor([&] { return taken.State == TState::Generated; }));
    m_clock.advance(5000ms);
    EXPECT_EQ(announced.size(), 1);
}

// A document replaced by another file while it converts: the replacement is not the file that
// was read, so it is not deleted; the job is reported and dropped and never holds back others.
TEST_F(IntakeOrderTest, ADocumentReplacedWhileItConvertsIsKeptAndItsJobReported)
{
    QStringList failures;
    QObject::connect(m_intake.get(), &JobIntake::failed, m_intake.get(),
                     [&](const QString &message) { failures.append(message); });
    const QString job = printJob(QStringLiteral("swapped"));
    const QString tiff = path(QStringLiteral("spool/swapped.tif"));
    const TPrintJob &taken = m_intake->receive(job);
    const QString image = taken.APFImageName;
    ASSERT_TRUE(waitFor([&] { return m_gate.waiting() == 1; }));
    ASSERT_TRUE(QFile::remove(tiff));
    writeFile(tiff, "someone else's file");

    const QString next = printJob(QStringLiteral("next"));
    m_intake->receive(next);
    m_gate.release(QString());
    ASSERT_TRUE(waitFor([&] { return failures.size() == 1 && m_queue->count() == 1; }));
    EXPECT_TRUE(failures[0].contains(tiff)) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("replaced"))) << failures[0].toStdString();
    EXPECT_EQ(TestSupport::readFile(tiff), QByteArray("someone else's file"));
    EXPECT_EQ(FaxFixture::readFax(image).size(), 2u) << "the fax image is the original's";
    EXPECT_EQ(m_queue->head()->DocName, next);
}

// Ending the program while a document converts waits for it and leaves its files in place.
TEST_F(IntakeOrderTest, EndingWhileAConversionRunsLeavesItsFiles)
{
    const QString job = printJob(QStringLiteral("ending"));
    m_intake->receive(job);
    ASSERT_TRUE(waitFor([&] { return m_gate.waiting() == 1; }));
    m_gate.release(QString());
    m_intake.reset();
    EXPECT_TRUE(QFileInfo::exists(job));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("spool/ending.tif"))));
}

TEST_F(IntakeTest, ADialogThatFailsIsShownAndTheNextJobIsServed)
{
    QList<MessageRequest> shown;
    MessageDlgSeam::setResponder([&shown](const MessageRequest &request) {
        shown.append(request);
        return QMessageBox::Ok;
    });
    const QString failing = printJob(QStringLiteral("failing"));
    m_dialogs->failingDocument = failing;
    m_core->ReceivedBIFile(failing);
    const QString afterKey = receive(printJob(QStringLiteral("after"))).Correlation;
    ASSERT_TRUE(converted());

    tick();
    ASSERT_TRUE(waitFor([&] { return shown.size() == 1; }));
    EXPECT_EQ(shown[0].type, MsgDlgType::Error);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("failing.job failed")));
    EXPECT_TRUE(m_core->showAllowed());

    tick();
    ASSERT_TRUE(waitFor([&] { return m_dialogs->sent.size() == 1; }));
    EXPECT_EQ(m_dialogs->sent[0].Correlation, afterKey);
}

TEST(PrintJob, JobStringShowsTheState)
{
    TPrintJob job;
    job.DocName = QStringLiteral("/spool/a.job");
    EXPECT_EQ(job.JobString(), QStringLiteral("/spool/a.job(Printing)"));
    job.State = TState::Sent;
    EXPECT_EQ(job.JobString(), QStringLiteral("/spool/a.job(Sent)"));
}
