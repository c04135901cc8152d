/*
 * Tests how a converted multi-page fax TIFF is handed out one page at a time as one-page fax TIFFs
 * through FaxImagePages and ReadFaxPage, and that nothing is left in the temporary folder
 * afterwards. The fixture points TMPDIR at a folder of its own for each test and restores the old
 * value afterwards, so leftInTemp lists only what the page reading left behind. The last test
 * sends a cover page and the split pages through SubmissionClient to a local fax service process
 * and compares the blocks that arrive with the pages that were drawn.
 */
#include "common/correlation.h"
#include "common/velquinerror.h"
#include "faxfixture.h"
#include "faxsimprocess.h"
#include "imaging/faxpages.h"
#include "imaging/imgconv.h"
#include "sending/connectionsettings.h"
#include "sending/submissionclient.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <functional>

using namespace FaxFixture;
using TestSupport::writeFile;

using TestSupport::failureOf;

class FaxPagesTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TestSupport::TempDirTest::SetUp();
        // The pages go through the temporary folder; this test's own one shows what is left.
        QDir().mkpath(path(QStringLiteral("tmp")));
        m_oldTmp = qgetenv("TMPDIR");
        // On Unix, Qt's temporary paths follow TMPDIR, so any temporary page file lands in this
        // test's own folder.
        qputenv("TMPDIR", path(QStringLiteral("tmp")).toLocal8Bit());
    }
    void TearDown() override { qputenv("TMPDIR", m_oldTmp); }

    QStringList leftInTemp() const
    {
        return QDir(path(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    // A three-page fax image as the conversion makes it.
    QString makeFax(std::vector<Picture> *pages = nullptr)
    {
        std::vector<Picture> pictures;
        // The pages are 300, 350 and 400 rows high and each is scattered differently, so a page
        // handed out in the wrong order cannot match by accident.
        for (int i = 0; i < 3; ++i) {
            pictures.push_back(Picture::faxPage(300 + 50 * i));
            pictures.back().scatter(7 + i, 3);
        }
        const QString fax = path(QStringLiteral("fax.tif"));
        EXPECT_TRUE(writeTiff(path(QStringLiteral("print.tif")), pictures));
        EXPECT_TRUE(ConvertTiffToFax(path(QStringLiteral("print.tif")), fax));
        // The drawn pictures go back to the caller only when it asks for them, so the decoded
        // pages can be compared pixel for pixel.
        if (pages)
            *pages = pictures;
        return fax;
    }

private:
    QByteArray m_oldTmp;
};

TEST_F(FaxPagesTest, EachPageAsOnePageFaxAndNoFileLeft)
{
    std::vector<Picture> pictures;
    const QString fax = makeFax(&pictures);
    // The provider is called with a zero-based page index and returns the bytes of a fax TIFF
    // holding only that page.
    const PageProvider pages = FaxImagePages(fax);
    for (int i = 0; i < 3; ++i) {
        const std::vector<FaxPage> decoded = readFax(pages(i));
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0].picture.pixels, pictures[size_t(i)].pixels) << i;
        // Each page comes back coded with libtiff's CCITT Group 3 compression, as the whole image
        // was.
        EXPECT_EQ(decoded[0].compression, COMPRESSION_CCITTFAX3);
    }
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(u' ').toStdString();
}

TEST_F(FaxPagesTest, FailureNamesTheReasonAndLeavesNoFile)
{
    const QString fax = makeFax();
    // The fax has pages 0 to 2, so index 3 is one past the end; failureOf returns the error's
    // message, which must name the file.
    const QString beyond = failureOf([&] { ReadFaxPage(fax, 3); });
    EXPECT_NE(beyond.indexOf(QStringLiteral("fax.tif")), -1) << beyond.toStdString();

    const QString missing = failureOf([&] { ReadFaxPage(path(QStringLiteral("gone.tif")), 0); });
    EXPECT_NE(missing.indexOf(QStringLiteral("gone.tif")), -1) << missing.toStdString();
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(u' ').toStdString();
}

// The whole road on loopback: a converted cover page and the pages of a converted image go to
// the local fax service, cover first, each block a one-page fax TIFF.
TEST_F(FaxPagesTest, FaxWithCoverReachesTheService)
{
    std::vector<Picture> pictures;
    const QString fax = makeFax(&pictures);

    // The cover is drawn as a BMP in memory and converted with ConvertStreamToFax, which gives a
    // one-page fax held in memory rather than in a file.
    QImage coverImage(1728, 2200, QImage::Format_RGB32);
    coverImage.fill(Qt::white);
    QPainter(&coverImage).fillRect(100, 100, 800, 40, Qt::black);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && coverImage.save(&buffer, "BMP"));
    QByteArray cover;
    ASSERT_TRUE(ConvertStreamToFax(bmp, cover));

    FaxSimProcess sim;
    ASSERT_TRUE(sim.start());
    // The settings point at the simulator's plain port with SSL off.
    writeFile(path(QStringLiteral("prog/ini/params.ini")),
              "[COMM]\r\nSERVERIP=127.0.0.1\r\nSSL=0\r\nPORT=" +
                  QByteArray::number(sim.plainPort()) + "\r\n");
    SubmissionRequest request;
    request.settings = ReadConnectionSettings(path(QStringLiteral("prog")));
    request.username = QStringLiteral("alice");
    request.password = QStringLiteral("pw");
    request.subject = QStringLiteral("no subject");
    request.entries = {QStringLiteral("15550100123@Anna")};
    request.correlation = NewCorrelationId();
    // pageCount is the image's own three pages; the service reports four because the cover page is
    // added to them.
    request.pageCount = CountTiffPages(fax);
    request.coverPage = cover;
    request.pages = FaxImagePages(fax);

    SubmissionClient client;
    std::optional<SubmissionResult> result;
    QObject::connect(&client, &SubmissionClient::finished, &client,
                     [&result](const SubmissionResult &r) { result = r; });
    client.start(std::move(request));
    // Waits up to 30 seconds for the finished signal, which fills result.
    ASSERT_TRUE(TestSupport::waitFor([&] { return result.has_value(); }, 30000));
    EXPECT_EQ(result->outcome, SubmissionResult::Outcome::Submitted)
        << result->errorMessage.toStdString();

    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("pages")), QStringLiteral("4"));
    // Blocks are numbered from 1: block 1 is the cover, and blocks 2 to 4 are the image pages in
    // order.
    EXPECT_EQ(got->block(1), cover);
    for (int i = 0; i < 3; ++i) {
        const std::vector<FaxPage> page = readFax(got->block(i + 2));
        ASSERT_EQ(page.size(), 1u) << i;
        EXPECT_EQ(page[0].picture.pixels, pictures[size_t(i)].pixels) << i;
    }
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(u' ').toStdString();
}
