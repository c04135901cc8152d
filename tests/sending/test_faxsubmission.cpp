// One fax on its way without a window: the resend's own key and image, the cover page drawn
// first, the exchange with the local fax service run inside the test, the cover note kept, the
// contact saved and the outcome recorded, and the stop of a fax that is stuck.
#include "common/folders.h"
#include "common/velquinerror.h"
#include "contacts/addressbookfile.h"
#include "faxsimserver.h"
#include "foldersandstore.h"
#include "platform/codepage.h"
#include "sendfaxfixture.h"
#include "sending/faxsubmission.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <atomic>

using SendFaxFixture::RecordingCabinet;
using TestSupport::readFile;
using TestSupport::waitFor;
using TestSupport::writeFile;

namespace {

// A 32-character key that serves as the fax's correlation; the image, the kept note and the kept
// cover are all named after it.
const QString Key = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString OldKey = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");

// Everything one submission object said, in order.
struct Heard
{
    // Status lines, in the order the submission emitted them.
    QStringList lines;
    QStringList progress;
    QStringList failures;
    QStringList outcomeErrors;
    QStringList contactErrors;
    // How many times the recorded signal fired.
    int recorded = 0;
    qsizetype savedAtOutcomeError = -1; // rows recorded when the outcome's error came
    // How many status lines had arrived when the first progress line came; -1 until one comes.
    int lineOfFirstProgress = -1;
};

} // namespace

class FaxSubmissionTest : public TestSupport::FoldersAndStoreTest
{
protected:
    void SetUp() override
    {
        FoldersAndStoreTest::SetUp();
        Folders::checkDataFolders();
    }

    QString image(int pages, const QString &key = Key, int height = 300, int percentBlack = 2)
    {
        // Writes the printed fax image with the given page count, key, page height and density,
        // and returns the path the fixture gives for it.
        return SendFaxFixture::writeFaxImage(path(QStringLiteral("printed.tif")), pages, key,
                                             height, percentBlack);
    }
    void pointAt(const FaxSimServer &server)
    {
        // Writes the program folder's params.ini so that the client connects to this server's
        // plain port without TLS.
        SendFaxFixture::pointAtPlainPort(path(QStringLiteral("program")), server.port());
    }
    // Twelve noisy pages, which code large: more than the connection's buffers hold, so the
    // transfer is still running when the server cuts the connection or stops reading. Made once
    // for every test that needs it.
    QString largeImage()
    {
        static const QByteArray bytes = readFile(image(12, Key, 2200, 40));
        // Each call rewrites the file under Key's name in the data folder's temp area, where a
        // print job's image is expected to be, so a test that changed or removed it still gets a
        // fresh copy.
        const QString file = Folders::DataDir() + QStringLiteral("temp/") + Key + u".TIF";
        writeFile(file, bytes);
        return file;
    }
    QString notePath(const QString &key) const
    {
        return Folders::DataDir() + QStringLiteral("temp/") + key + u".cvp";
    }
    QString coverPath(const QString &key) const
    {
        return Folders::DataDir() + QStringLiteral("temp/") + key + u".cover.TIF";
    }

    FaxSubmission &make(const FaxToSend &fax, FaxSubmission::CoverPageComposer composer = {})
    {
        // Replaces, and so destroys, any earlier submission. Each connection uses the submission
        // as its context, so the handlers go away with it.
        m_submission = std::make_unique<FaxSubmission>(
            m_cabinet, fax, FaxSubmission::Collaborators{std::move(composer), {}});
        FaxSubmission *s = m_submission.get();
        QObject::connect(s, &FaxSubmission::statusLine, s,
                         [this](const QString &line) { m_heard.lines << line; });
        QObject::connect(s, &FaxSubmission::progressLine, s, [this](const QString &line) {
            // The number of status lines heard so far becomes the position of the first progress
            // line.
            if (m_heard.progress.isEmpty())
                m_heard.lineOfFirstProgress = int(m_heard.lines.size());
            m_heard.progress << line;
        });
        QObject::connect(s, &FaxSubmission::failed, s,
                         [this](const QString &message) { m_heard.failures << message; });
        QObject::connect(s, &FaxSubmission::outcomeError, s, [this](const QString &text) {
            m_heard.outcomeErrors << text;
            // Takes a snapshot of how many rows were saved when the error arrived, which shows
            // whether the error came before or after the record.
            m_heard.savedAtOutcomeError = m_cabinet.saved.size();
        });
        QObject::connect(s, &FaxSubmission::contactNotSaved, s,
                         [this](const QString &message) { m_heard.contactErrors << message; });
        QObject::connect(s, &FaxSubmission::recorded, s, [this] { ++m_heard.recorded; });
        return *s;
    }
    // A new print job's fax of the given pages.
    FaxSubmission &makeForPages(int pages, FaxSubmission::CoverPageComposer composer = {})
    {
        return make(FaxToSend::printJob(image(pages), Key), std::move(composer));
    }

    static FaxOrder order(const QStringList &entries,
                          const QString &toName = QStringLiteral("Anna"))
    {
        // Fills every sender field that the cover composer copies; each entry takes the form
        // number@name.
        FaxOrder o;
        o.sender.username = QStringLiteral("anna");
        o.sender.password = QStringLiteral("secret");
        o.sender.name = QStringLiteral("Anna Example");
        o.sender.myFax = QStringLiteral("15550100199");
        o.sender.company = QStringLiteral("Example Ltd");
        o.sender.email = QStringLiteral("anna@example.com");
        o.sender.companyLine = QStringLiteral("velquin.example");
        o.entries = entries;
        o.toName = toName;
        return o;
    }
    // Counts the pages and starts, as the window does at Send.
    void send(FaxSubmission &submission, FaxOrder o)
    {
        // The page count must be known before start, so it is taken first.
        submission.countPages();
        submission.start(std::move(o));
    }
    // A fax that ends is either recorded or failed; a cancel emits neither, so the cancel tests do
    // not wait on this.
    bool ended() const { return m_heard.recorded > 0 || !m_heard.failures.isEmpty(); }

    RecordingCabinet m_cabinet;
    std::unique_ptr<FaxSubmission> m_submission;
    Heard m_heard;
};

TEST_F(FaxSubmissionTest, AFaxTheServerTakesIsRecordedAsSubmittedAndItsContactSaved)
{
    SimOptions options;
    options.expectedUser = QStringLiteral("anna");
    options.expectedPassword = QStringLiteral("secret");
    FaxSimServer server(options);
    ASSERT_TRUE(server.start());
    pointAt(server);
    FaxSubmission &submission = makeForPages(3);
    FaxOrder o = order({QStringLiteral("15550100123@J\u00F6rg")}, QStringLiteral("J\u00F6rg"));
    o.saveContact = true;
    send(submission, o);
    EXPECT_TRUE(submission.isSending());

    const auto got = server.waitForSubmission(1);
    ASSERT_TRUE(got);
    // The simulator sets this when the user name and password match the expected ones.
    EXPECT_EQ(got->value(QStringLiteral("password-matches")), QStringLiteral("yes"));
    EXPECT_EQ(got->value(QStringLiteral("subject")), QStringLiteral("no subject"));
    // The name reaches the service with the o-umlaut replaced by '?'. The saved row keeps the
    // Unicode name, and the address book receives it in the code page's encoding.
    EXPECT_EQ(got->values(QStringLiteral("entry")),
              QStringList({QStringLiteral("15550100123@J?rg")}));
    EXPECT_EQ(got->value(QStringLiteral("pages")), QStringLiteral("3"));
    EXPECT_EQ(got->value(QStringLiteral("correlation")), Key);
    // Without a cover page there is one block per image page: three.
    EXPECT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("3"));
    EXPECT_EQ(FaxFixture::readFax(got->block(2)).size(), 1u);

    ASSERT_TRUE(waitFor([&] { return ended(); }));
    EXPECT_FALSE(submission.isSending());
    EXPECT_EQ(m_heard.recorded, 1);
    EXPECT_TRUE(m_heard.failures.isEmpty() && m_heard.outcomeErrors.isEmpty());
    ASSERT_EQ(m_cabinet.saved.size(), 1);
    const FaxRecord &row = m_cabinet.saved[0].record;
    EXPECT_EQ(row.recip, QString::fromUtf16(u"15550100123@J\u00F6rg"));
    EXPECT_EQ(row.subject, QStringLiteral("no subject"));
    EXPECT_EQ(row.status, FaxStatus::InProgress);
    EXPECT_EQ(row.correlation, Key);
    EXPECT_EQ(row.serverip, QStringLiteral("127.0.0.1"));
    // cptype 0 is the value saved for a fax sent without a cover page.
    EXPECT_EQ(row.cptype, 0);
    EXPECT_EQ(row.driver, 1);
    const QString &message = m_cabinet.saved[0].messagetext;
    EXPECT_TRUE(message.startsWith(QStringLiteral("Please check your e-mail in few minutes")));
    EXPECT_TRUE(message.contains(QStringLiteral("\r\n\r\nNOTICE: If you do not have")));
    EXPECT_TRUE(readFile(Folders::DataDir() + QStringLiteral("address/addrs.lst"))
                    .endsWith(CodePage::fromUnicode(u"J\u00F6rg$@#$@#$@#15550100123\r\n")));
    EXPECT_EQ(m_heard.lines.constLast(), QStringLiteral("Disconnected."));
    // No note or cover page is kept for a fax without a cover page.
    EXPECT_FALSE(QFile::exists(notePath(Key)));
    EXPECT_FALSE(QFile::exists(coverPath(Key)));
}

TEST_F(FaxSubmissionTest, WithoutAServerTheErrorComesBeforeTheAttemptIsRecorded)
{
    // No SERVERIP: the client gives up before it opens a connection.
    writeFile(path(QStringLiteral("program/ini/params.ini")), "[COMM]\r\nSSL=0\r\n");
    const QString addressBook = Folders::DataDir() + QStringLiteral("address/addrs.lst");
    const QByteArray addressesBefore = readFile(addressBook);
    FaxSubmission &submission = makeForPages(1);
    FaxOrder o = order({QStringLiteral("15550100123@Anna")});
    o.saveContact = true;
    send(submission, o);

    ASSERT_TRUE(waitFor([&] { return ended(); }));
    ASSERT_EQ(m_cabinet.saved.size(), 1);
    EXPECT_EQ(m_cabinet.saved[0].record.status, FaxStatus::NoServer);
    EXPECT_EQ(m_cabinet.saved[0].record.recip, QStringLiteral("15550100123@Anna"));
    // Nothing was connected, so no server address is recorded.
    EXPECT_TRUE(m_cabinet.saved[0].record.serverip.isEmpty());
    EXPECT_TRUE(m_cabinet.saved[0].messagetext.isEmpty()); // no balloon
    ASSERT_EQ(m_heard.outcomeErrors.size(), 1);
    EXPECT_TRUE(
        m_heard.outcomeErrors[0].startsWith(QStringLiteral("Cannot connect to the server.")));
    // A count of 0 at the moment of the error shows that outcomeError fires before the row is
    // saved.
    EXPECT_EQ(m_heard.savedAtOutcomeError, 0) << "the error is shown before the row is recorded";
    EXPECT_EQ(m_heard.recorded, 1);
    // A contact is kept only for a fax the server took.
    EXPECT_EQ(readFile(addressBook), addressesBefore);
}

TEST_F(FaxSubmissionTest, AContactThatCannotBeSavedDoesNotCostTheFaxItsRecord)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    FaxSubmission &submission = makeForPages(1);
    // The address file's field separator cannot be stored in a name.
    FaxOrder o = order({QStringLiteral("15550100123@Anna")}, QStringLiteral("An$@#$@#na"));
    o.saveContact = true;
    send(submission, o);
    ASSERT_TRUE(waitFor([&] { return ended(); }));
    EXPECT_EQ(m_heard.contactErrors.size(), 1);
    ASSERT_EQ(m_cabinet.saved.size(), 1);
    EXPECT_EQ(m_cabinet.saved[0].record.status, FaxStatus::InProgress);
    EXPECT_EQ(m_heard.recorded, 1);
}

TEST_F(FaxSubmissionTest, AServerThatBreaksOffFailsRecordingNothing)
{
    SimOptions options;
    // The simulator cuts the connection during block 2; the large image ensures the transfer is
    // still running at that point.
    options.closeInBlock = 2;
    FaxSimServer server(options);
    ASSERT_TRUE(server.start());
    pointAt(server);
    FaxSubmission &submission = make(FaxToSend::printJob(largeImage(), Key));
    send(submission, order({QStringLiteral("15550100123@Anna")}));
    ASSERT_TRUE(waitFor([&] { return ended(); }, 15000));
    ASSERT_EQ(m_heard.failures.size(), 1);
    EXPECT_FALSE(m_heard.failures[0].isEmpty());
    // A transfer broken off midway yields a failure and saves no row.
    EXPECT_EQ(m_heard.recorded, 0);
    EXPECT_TRUE(m_cabinet.saved.isEmpty());
    EXPECT_TRUE(m_heard.lines.contains(QStringLiteral("Disconnected.")));
    EXPECT_FALSE(submission.isSending());
}

TEST_F(FaxSubmissionTest, CancelStopsAStuckFaxRecordingNothing)
{
    SimOptions options;
    // The simulator stops reading once it is ready, so progress lines arrive but the transfer
    // never completes.
    options.stallAfterReady = true;
    FaxSimServer server(options);
    ASSERT_TRUE(server.start());
    pointAt(server);
    FaxSubmission &submission = make(FaxToSend::printJob(largeImage(), Key));
    send(submission, order({QStringLiteral("15550100123@Anna")}));
    const auto got = server.waitForSubmission(1, 15000);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("stalled")), QStringLiteral("yes"));
    ASSERT_TRUE(waitFor([&] { return !m_heard.progress.isEmpty(); }));
    EXPECT_FALSE(m_heard.lines.contains(QStringLiteral("Sending Done.")));
    ASSERT_TRUE(submission.isSending());

    submission.cancel();
    // Cancel takes effect at once: the submission reports that it is no longer sending before the
    // event loop runs again.
    EXPECT_FALSE(submission.isSending());
    // The service sees the connection go; nothing of the fax follows it.
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 0; }));
    EXPECT_TRUE(m_cabinet.saved.isEmpty());
    EXPECT_EQ(m_heard.recorded, 0);
    EXPECT_TRUE(m_heard.failures.isEmpty()) << "no error follows a stop the user asked for";
}

TEST_F(FaxSubmissionTest, TheTransferReportsOneProgressLineAfterTheSendingLine)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    FaxSubmission &submission = makeForPages(3);
    send(submission, order({QStringLiteral("15550100123@Anna")}));
    ASSERT_TRUE(waitFor([&] { return ended(); }));
    const qsizetype sending =
        m_heard.lines.indexOf(QStringLiteral("Sending your fax. Please wait..."));
    ASSERT_GE(sending, 0) << m_heard.lines.join(u'|').toStdString();
    // The first progress line comes directly after the sending line, and the next status line is
    // "Sending Done.", so no other status line falls between them.
    EXPECT_EQ(m_heard.lineOfFirstProgress, sending + 1);
    ASSERT_FALSE(m_heard.progress.isEmpty());
    EXPECT_TRUE(m_heard.progress.constLast().startsWith(QStringLiteral("3 of 3 pages sent, ")))
        << m_heard.progress.constLast().toStdString();
    EXPECT_EQ(m_heard.lines.value(sending + 1), QStringLiteral("Sending Done."));
}

TEST_F(FaxSubmissionTest, ACoverPageGoesFirstAndItsNoteIsKeptEndingInFourBlanks)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    int composedKind = 0;
    CoverPageFields composed;
    FaxSubmission &submission =
        makeForPages(2, [&composedKind, &composed](const CoverPageFields &fields, int kind) {
            composedKind = kind;
            composed = fields;
            return SendFaxFixture::whiteCover(400);
        });
    FaxOrder o = order({QStringLiteral("15550100999@Carl"), QStringLiteral("15550100123@Anna")},
                       QStringLiteral("Bob"));
    o.subject = QStringLiteral("Invoice");
    o.coverKind = 1;
    o.coverNote = {QStringLiteral("Please call back")};
    send(submission, o);

    const auto got = server.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(composedKind, 1);
    // Two pages and the cover: 3 on the cover page, 3 announced, the cover first.
    EXPECT_EQ(composed.NrOfPages, 3);
    EXPECT_EQ(composed.To, QStringLiteral("Bob"));
    EXPECT_EQ(composed.ToFax, QStringLiteral("15550100123")); // the last entry's number
    EXPECT_EQ(composed.From, QStringLiteral("Anna Example"));
    EXPECT_EQ(composed.FromFax, QStringLiteral("15550100199"));
    EXPECT_EQ(composed.Company, QStringLiteral("Example Ltd"));
    EXPECT_EQ(composed.FromEmail, QStringLiteral("anna@example.com"));
    EXPECT_EQ(composed.Subject, QStringLiteral("Invoice"));
    EXPECT_EQ(composed.CompanyLine, QStringLiteral("velquin.example"));
    // The note's lines are followed by one line of four blanks, and the kept note file ends the
    // same way.
    EXPECT_EQ(composed.BodyText,
              QStringList({QStringLiteral("Please call back"), QStringLiteral("    ")}));
    EXPECT_EQ(got->value(QStringLiteral("subject")), QStringLiteral("Invoice"));
    EXPECT_EQ(got->value(QStringLiteral("pages")), QStringLiteral("3"));
    ASSERT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("3"));
    const std::vector<FaxFixture::FaxPage> cover = FaxFixture::readFax(got->block(1));
    ASSERT_EQ(cover.size(), 1u);
    EXPECT_EQ(cover[0].picture.height, 400);
    ASSERT_TRUE(waitFor([&] { return m_cabinet.saved.size() == 1; }));
    EXPECT_EQ(m_cabinet.saved[0].record.cptype, 1);
    // Two entries make a broadcast: the row is saved with the broadcast status and a recipient
    // that counts the numbers.
    EXPECT_EQ(m_cabinet.saved[0].record.status, FaxStatus::Broadcast);
    EXPECT_EQ(m_cabinet.saved[0].record.recip, QStringLiteral("2-Numbers@Broadcast"));
    EXPECT_EQ(readFile(notePath(Key)), QByteArray("Please call back\r\n    \r\n"));
    // The cover page as it went out is kept for the fax's report.
    EXPECT_EQ(readFile(coverPath(Key)), got->block(1));
}

TEST_F(FaxSubmissionTest, TheInstallationsCoverPageIsDrawnByDefault)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    QDir(path(QStringLiteral("program"))).mkpath(QStringLiteral("dib"));
    // With no composer, cover kind 2 draws on program/dib/Urgent.bmp, and the cover that is sent
    // keeps that image's size.
    QImage background(1728, 2150, QImage::Format_Mono);
    background.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    background.fill(1);
    ASSERT_TRUE(background.save(path(QStringLiteral("program/dib/Urgent.bmp")), "BMP"));
    FaxSubmission &submission = makeForPages(1);
    FaxOrder o = order({QStringLiteral("15550100123@Anna")});
    o.coverKind = 2;
    send(submission, o);

    const auto got = server.waitForSubmission(1);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("2"));
    const std::vector<FaxFixture::FaxPage> cover = FaxFixture::readFax(got->block(1));
    ASSERT_EQ(cover.size(), 1u);
    EXPECT_EQ(cover[0].picture.width, 1728);
    EXPECT_EQ(cover[0].picture.height, 2150);
}

TEST_F(FaxSubmissionTest, ACoverThatCannotBeMadeStopsTheFaxBeforeAnythingGoesOut)
{
    struct Case
    {
        const char *name;
        int kind;
        FaxSubmission::CoverPageComposer composer; // empty: the installation's files
        QString expected;
    };
    // A missing background file must be named in the failure, and composer output that is not an
    // image must be reported as a cover page failure.
    const std::vector<Case> cases = {
        // No dib/Conf.bmp in the installation.
        {"background missing", 3, {}, QStringLiteral("dib/Conf.bmp")},
        {"not an image", 2, [](const CoverPageFields &, int) { return QByteArray("not an image"); },
         QStringLiteral("cover page")},
    };
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The record of signals is cleared for each case, and makeForPages replaces the previous
        // submission.
        m_heard = {};
        FaxSubmission &submission = makeForPages(1, c.composer);
        FaxOrder o = order({QStringLiteral("15550100123@Anna")});
        o.coverKind = c.kind;
        send(submission, o);
        ASSERT_TRUE(waitFor([&] { return ended(); }));
        ASSERT_EQ(m_heard.failures.size(), 1);
        EXPECT_TRUE(m_heard.failures[0].contains(c.expected)) << m_heard.failures[0].toStdString();
        // No status lines means no connection was even attempted.
        EXPECT_TRUE(m_heard.lines.isEmpty()) << "no connection was opened";
    }
    // Across both cases the service received nothing and no row was saved.
    EXPECT_EQ(server.submissionCount(), 0);
    EXPECT_TRUE(m_cabinet.saved.isEmpty());
}

TEST_F(FaxSubmissionTest, ACancelWhileTheCoverIsDrawnSendsNothing)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    // Atomic because the composer runs on a worker thread while the test waits on the main thread.
    std::atomic<bool> drawn{false};
    FaxSubmission &submission = makeForPages(1, [&drawn](const CoverPageFields &, int) {
        drawn = true;
        return SendFaxFixture::whiteCover(100);
    });
    FaxOrder o = order({QStringLiteral("15550100123@Anna")});
    o.coverKind = 1;
    send(submission, o);
    // The cancel comes straight after start, while the cover is still being drawn.
    submission.cancel();
    // The drawing finishes on its worker; what it made is dropped.
    ASSERT_TRUE(waitFor([&] { return drawn.load(); }));
    // The submission has no child objects left once the drawing's result has been dropped.
    ASSERT_TRUE(waitFor([&] { return submission.findChildren<QObject *>().isEmpty(); }));
    EXPECT_FALSE(submission.isSending());
    EXPECT_TRUE(m_heard.lines.isEmpty());
    EXPECT_EQ(server.submissionCount(), 0);
}

TEST_F(FaxSubmissionTest, AResendTakesANewKeyWithACopyOfTheImageAndTheKeptNote)
{
    const QString oldImage = image(2, OldKey);
    writeFile(notePath(OldKey), "Please call\r\nback\r\n    \r\n");
    // A register row for the old key with two as its last stored value; a later test shows that
    // this value comes back as the row's cptype.
    m_cabinet.store(OldKey, QStringLiteral("15550100123@Anna"), QStringLiteral("Invoice"), 2);

    FaxSubmission &submission = make(FaxToSend::resendOf(OldKey));
    EXPECT_TRUE(submission.isResend());
    // Looks up the old row and gives the submission a new 32-character correlation, different from
    // the old one.
    const std::optional<FaxRecord> row = submission.beginResend();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->subject, QStringLiteral("Invoice"));
    EXPECT_NE(submission.correlation(), OldKey);
    EXPECT_EQ(submission.correlation().size(), 32);
    // The kept note is read from the old key's note file and split at CRLF.
    EXPECT_EQ(submission.resentCoverNote(),
              QStringList(
                  {QStringLiteral("Please call"), QStringLiteral("back"), QStringLiteral("    ")}));
    // Copies the old image to the temp area under the new key's name; the new submission's image
    // is that copy.
    submission.copyResentImage();
    EXPECT_EQ(submission.imagePath(),
              Folders::DataDir() + QStringLiteral("temp/") + submission.correlation() + u".TIF");
    EXPECT_EQ(readFile(submission.imagePath()), readFile(oldImage));

    // A fax that never got as far as its note file goes again with no note.
    QFile::remove(notePath(OldKey));
    FaxSubmission &again = make(FaxToSend::resendOf(OldKey));
    ASSERT_TRUE(again.beginResend());
    EXPECT_TRUE(again.resentCoverNote().isEmpty());

    // A row the register no longer has: a new key all the same, and no image.
    FaxSubmission &gone =
        make(FaxToSend::resendOf(QStringLiteral("00000000000000000000000000000000")));
    // A key the register has no row for: beginResend returns nothing, yet a new key is still
    // assigned and no image path is set.
    EXPECT_FALSE(gone.beginResend());
    EXPECT_EQ(gone.correlation().size(), 32);
    EXPECT_TRUE(gone.imagePath().isEmpty());

    // The old image gone: the copy fails naming the file.
    QFile::remove(oldImage);
    FaxSubmission &noImage = make(FaxToSend::resendOf(OldKey));
    ASSERT_TRUE(noImage.beginResend());
    // Once the old image is gone, the copy raises an error.
    EXPECT_THROW(noImage.copyResentImage(), VelquinError);
}

TEST_F(FaxSubmissionTest, AResentFaxWithACoverIsRecordedAsANewFaxWithItsNote)
{
    FaxSimServer server;
    ASSERT_TRUE(server.start());
    pointAt(server);
    // A one-page image under the old key; with its cover the resent fax is two pages.
    image(1, OldKey);
    writeFile(notePath(OldKey), "Please call\r\n    \r\n");
    m_cabinet.store(OldKey, QStringLiteral("15550100123@Anna"), QStringLiteral("Invoice"), 2);

    int composedKind = 0;
    FaxSubmission &submission =
        make(FaxToSend::resendOf(OldKey), [&composedKind](const CoverPageFields &, int kind) {
            composedKind = kind;
            return SendFaxFixture::whiteCover(200);
        });
    const std::optional<FaxRecord> row = submission.beginResend();
    ASSERT_TRUE(row);
    submission.copyResentImage();
    FaxOrder o = order({row->recip});
    o.subject = row->subject;
    // The cover kind comes from the old row's cptype, which is 2 here, and reaches the composer as
    // the checks below show.
    o.coverKind = row->cptype;
    o.coverNote = submission.resentCoverNote();
    send(submission, o);

    const auto got = server.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(composedKind, 2);
    EXPECT_EQ(got->value(QStringLiteral("pages")), QStringLiteral("2"));
    ASSERT_TRUE(waitFor([&] { return m_cabinet.saved.size() == 1; }));
    const FaxRecord &resent = m_cabinet.saved[0].record;
    EXPECT_NE(resent.correlation, OldKey);
    EXPECT_EQ(resent.correlation, got->value(QStringLiteral("correlation")));
    EXPECT_EQ(resent.cptype, 2);
    EXPECT_EQ(resent.subject, QStringLiteral("Invoice"));
    // The old fax keeps its note; the new one has its own, one line of blanks longer.
    EXPECT_EQ(readFile(notePath(OldKey)), QByteArray("Please call\r\n    \r\n"));
    // The resent note is the kept note plus another line of four blanks, because each send appends
    // one to whatever note it is given.
    EXPECT_EQ(readFile(notePath(resent.correlation)),
              QByteArray("Please call\r\n    \r\n    \r\n"));
}

TEST_F(FaxSubmissionTest, ThePreviewIsTheFaxAsSentWithItsCoverUntilDropped)
{
    FaxSubmission &submission = makeForPages(2, [](const CoverPageFields &fields, int) {
        // The cover is 100 rows per page of the fax, so its height tells the count it was
        // given.
        return SendFaxFixture::whiteCover(100 * fields.NrOfPages);
    });
    QString ready;
    QObject::connect(&submission, &FaxSubmission::previewReady, &submission,
                     [&ready](const QString &file) { ready = file; });
    FaxOrder o = order({});
    o.coverKind = 1;
    submission.preparePreview(o, QStringLiteral("15550100123"));
    ASSERT_TRUE(waitFor([&] { return !ready.isEmpty(); }));
    // The preview is a file of its own, separate from the fax image.
    EXPECT_NE(ready, submission.imagePath());
    const std::vector<FaxFixture::FaxPage> pages = FaxFixture::readFax(readFile(ready));
    ASSERT_EQ(pages.size(), 3u);
    // Cover first: 300 rows means it was told of three pages, the two image pages plus itself. The
    // image pages follow unchanged.
    EXPECT_EQ(pages[0].picture.height, 300);
    const std::vector<FaxFixture::FaxPage> image =
        FaxFixture::readFax(readFile(submission.imagePath()));
    ASSERT_EQ(image.size(), 2u);
    EXPECT_EQ(pages[1].picture.pixels, image[0].picture.pixels);
    EXPECT_EQ(pages[2].picture.pixels, image[1].picture.pixels);

    // Dropping the preview deletes its file.
    submission.dropPreview();
    EXPECT_FALSE(QFile::exists(ready));

    // A cover that cannot be drawn: no file, and why.
    FaxSubmission &broken =
        makeForPages(1, [](const CoverPageFields &, int) { return QByteArray("not an image"); });
    QString why;
    QObject::connect(&broken, &FaxSubmission::previewFailed, &broken,
                     [&why](const QString &message) { why = message; });
    // An empty fax number is accepted here; the failure arrives through previewFailed and names
    // the cover page.
    broken.preparePreview(o, QString());
    ASSERT_TRUE(waitFor([&] { return !why.isEmpty(); }));
    EXPECT_TRUE(why.contains(QStringLiteral("cover page"))) << why.toStdString();
}
