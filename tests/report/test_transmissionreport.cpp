/*
 * Checks the transmission report that TransmissionReport builds from one register row and that
 * fax's TIFF image. The fixture writes status captions and an empty data folder and creates the
 * register. addFax appends a row and writes the image under data/temp, named by its correlation
 * key, and reportOf builds the report that write turns into a PDF. Each test reads the PDF back
 * through PdfText: the first page's text, one captioned page for each fax page, and drawn
 * proportions measured with darkBox. Refusals are checked as VelquinError messages caught by
 * errorOf, including that a failed write leaves an existing file as it was.
 */
#include "common/velquinerror.h"
#include "faxfixture.h"
#include "pdftext.h"
#include "register/faxregister.h"
#include "register/statuscaptions.h"
#include "registertestdata.h"
#include "report/transmissionreport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

using FaxFixture::Picture;
using RegisterTestData::key;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// A page with a black bar across it at a height of its own, so each page differs.
Picture page(int number, int height = 600, float dpi = 0)
{
    // A dpi of 0 leaves the file without a recorded resolution, so the report's default applies.
    Picture picture = Picture::bilevel(1728, height);
    picture.dpi = dpi;
    // The bar sits lower on each later page. Page 2, for example, gets rows 80 to 99 blackened
    // from x 100 to 1599, a bar 1500 wide and 20 high.
    for (int y = 40 * number; y < 40 * number + 20; ++y)
        for (int x = 100; x < 1600; ++x)
            picture.setBlack(x, y);
    return picture;
}

// The extent of the page's largest dark rectangle: its widest dark row, and the rows that are
// dark over most of that width (the page's own caption lies below it and is much narrower).
QSize darkBox(const QImage &image)
{
    // dark[y] counts the pixels of row y whose gray level is below 128.
    std::vector<int> dark(size_t(image.height()), 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark[size_t(y)] += qGray(image.pixel(x, y)) < 128;
    // The widest row gives the width. A row counts toward the height only when more than half that
    // width is dark, so a bar 1500 wide keeps all its rows while a caption row with a few hundred
    // dark pixels drops out.
    const int width = *std::max_element(dark.begin(), dark.end());
    const int height =
        int(std::count_if(dark.begin(), dark.end(), [&](int n) { return n > width / 2; }));
    return QSize(width, height);
}

} // namespace

class TransmissionReportTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Captions are keyed by status code, and [*] serves any code without a section of its own.
        // The first test therefore expects code -7 to read "Finished (status code -7)".
        writeFile(path(QStringLiteral("Status.ini")),
                  "[0]\nCaption=Completed\n[1888]\nCaption=In progress\n[3]\nCaption=Failed\n"
                  "[*]\nCaption=Finished\n");
        // data/temp must exist because imageOf and the report both look for fax images there.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("data/temp"))));
        // The register file is created before it is loaded, so LoadFaxData has a file to read and
        // append has a register to add to.
        m_register.CreateFaxDataFile();
        m_register.LoadFaxData();
    }
    // The trailing slash lets imageOf and the report append "temp/..." directly.
    QString dataDir() const { return path(QStringLiteral("data")) + u'/'; }
    QString imageOf(const QString &correlation) const
    {
        return dataDir() + QStringLiteral("temp/") + correlation + QStringLiteral(".TIF");
    }
    void addFax(const FaxRecord &record, const std::vector<Picture> &pages)
    {
        // The row goes in first, then its image. An ASSERT in this void helper returns only from
        // the helper, so the calling test goes on after a failure here.
        ASSERT_TRUE(m_register.append(record));
        ASSERT_TRUE(FaxFixture::writeTiff(imageOf(record.correlation), pages));
    }
    TransmissionReport reportOf(const QString &correlation) const
    {
        // Captions are read afresh from Status.ini each time a report is built.
        return TransmissionReport::forFax(m_register, correlation, dataDir(),
                                          StatusCaptions(path(QStringLiteral("Status.ini"))));
    }
    // The message of what call throws; empty when it throws nothing.
    template <typename Call> static QString errorOf(Call call)
    {
        // Only VelquinError is caught. Any other exception leaves errorOf and fails the test.
        try {
            call();
        } catch (const VelquinError &error) {
            return error.message();
        }
        return QString();
    }

    FaxRegister m_register{path(QStringLiteral("fax/faxdata.xml"))};
};

// The first page says what the register knows of the fax; every page as it went out follows,
// the kept cover page first.
TEST_F(TransmissionReportTest, FirstPageTellsTheFaxAndEveryPageFollows)
{
    // cptype is the cover page kind the row records, and coverKept decides whether a cover TIFF is
    // written beside the image. expected holds the first-page lines peculiar to the case.
    struct Case
    {
        const char *name;
        qint32 status;
        qint32 cptype;
        bool coverKept;
        int pages;
        QStringList expected;
    };
    const Case cases[] = {
        {"completed with a cover",
         0,
         2,
         true,
         3,
         {QStringLiteral("Status Completed"),
          QStringLiteral("Pages sent 4 (the cover page and 3 of the document)"),
          QStringLiteral("Cover page Yes, Urgent")}},
        {"failed, sent before cover pages were kept",
         3,
         1,
         false,
         1,
         {QStringLiteral("Status Failed"),
          QStringLiteral("Pages sent 2 (the cover page and 1 of the document)"),
          QStringLiteral("Cover page Yes, General"),
          QStringLiteral("The cover page of this fax was not kept")}},
        {"in progress",
         FaxStatus::InProgress,
         0,
         false,
         2,
         {QStringLiteral("Status In progress"), QStringLiteral("Pages sent 2"),
          QStringLiteral("Cover page No")}},
        {"code without a caption of its own",
         -7,
         0,
         false,
         1,
         {QStringLiteral("Status Finished (status code -7)")}},
    };
    // n gives each case its own key and its own PDF file.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaxRecord fax = RegisterTestData::record(key(++n), c.status);
        fax.recip = QStringLiteral("4930123455@Anna Schmidt");
        fax.subject = QStringLiteral("Quarterly figures");
        fax.submitted = QDateTime(QDate(2024, 5, 1), QTime(10, 5, 7), QTimeZone(2 * 3600));
        fax.cptype = c.cptype;
        fax.serverip = QStringLiteral("fax.example.com");
        std::vector<Picture> pages;
        for (int i = 1; i <= c.pages; ++i)
            pages.push_back(page(i));
        addFax(fax, pages);
        // The cover page: black all over, and far wider than high.
        Picture cover = Picture::bilevel(1728, 400);
        // A pixel value of 1 is black, so the whole 1728 by 400 cover is dark.
        std::fill(cover.pixels.begin(), cover.pixels.end(), 1);
        if (c.coverKept) {
            // The kept cover lies beside the fax image as <key>.cover.TIF.
            ASSERT_TRUE(FaxFixture::writeTiff(
                dataDir() + QStringLiteral("temp/") + fax.correlation + u".cover.TIF", {cover}));
        }
        const QString pdf = path(QStringLiteral("report-%1.pdf").arg(n));

        reportOf(fax.correlation).write(pdf);
        // Only kept pages are shown. The second case reports "Pages sent 2" but shows 1 page, so
        // its PDF has 2 pages.
        const int shown = c.pages + (c.coverKept ? 1 : 0);
        EXPECT_EQ(PdfText::pageCount(pdf), 1 + shown);
        const QString first = PdfText::text(pdf, 1, 1);
        QStringList expected = c.expected;
        expected << QStringLiteral("Fax Transmission Report")
                 << QStringLiteral("Recipient number 4930123455")
                 << QStringLiteral("Recipient name Anna Schmidt")
                 << QStringLiteral("Subject Quarterly figures")
                 << QStringLiteral("Submitted 2024-05-01 10:05:07 UTC+02:00")
                 << u"Correlation key " + fax.correlation
                 << QStringLiteral("Taken by host fax.example.com") << QStringLiteral("First page");
        for (const QString &text : std::as_const(expected))
            EXPECT_TRUE(first.contains(text))
                << text.toStdString() << " in " << first.toStdString();
        // Only a fax with a cover type but no kept cover may say "not kept".
        if (c.cptype == 0 || c.coverKept) {
            EXPECT_FALSE(first.contains(QStringLiteral("not kept"))) << first.toStdString();
        }
        // In the first case, PDF page 2 reads "Page 1 of 4 of the fax <key>".
        for (int i = 1; i <= shown; ++i)
            EXPECT_EQ(PdfText::text(pdf, i + 1, i + 1),
                      QStringLiteral("Page %1 of %2 of the fax %3")
                          .arg(i)
                          .arg(shown)
                          .arg(fax.correlation));
        // A bilevel page stays 1 bit, free of lossy compression.
        EXPECT_EQ(PdfText::pictureBits(pdf, 2), QList<int>{1});
        if (c.coverKept) {
            const QSize box = darkBox(PdfText::render(pdf, 2, 50));
            // The cover is drawn at 204 dots per inch across and 196 down. That makes its height
            // per width (400/196)/(1728/204), about 0.241, not the 400/1728 of its pixels.
            EXPECT_NEAR(double(box.height()) / box.width(), (400 / 196.0) / (1728 / 204.0), 0.02)
                << box.width() << " x " << box.height();
        }
    }
}

TEST_F(TransmissionReportTest, OtherRecipientsAndMissingValues)
{
    // A broadcast row's recip carries the destination count before "-Numbers".
    FaxRecord broadcast = RegisterTestData::record(key(1), FaxStatus::Broadcast);
    broadcast.recip = QStringLiteral("12-Numbers@Broadcast");
    FaxRecord bare = RegisterTestData::record(key(2), FaxStatus::NoServer);
    // The name after the "@" is empty, and subject, server and submission time are cleared, to
    // show how missing values read.
    bare.recip = QStringLiteral("15550100123@");
    bare.subject.clear();
    bare.serverip.clear();
    bare.submitted = QDateTime();
    addFax(broadcast, {page(1)});
    addFax(bare, {page(1)});
    const QString pdf = path(QStringLiteral("report.pdf"));

    reportOf(key(1)).write(pdf);
    EXPECT_TRUE(PdfText::text(pdf, 1, 1).contains(
        QStringLiteral("Recipients 12 numbers (broadcast list)")));

    // The second report overwrites the first at the same path.
    reportOf(key(2)).write(pdf);
    const QString first = PdfText::text(pdf, 1, 1);
    for (const QString &text :
         {QStringLiteral("Recipient number 15550100123"), QStringLiteral("Recipient name (none)"),
          QStringLiteral("Subject (none)"), QStringLiteral("Submitted (not recorded)"),
          QStringLiteral("Status Finished (status code 555)"),
          QStringLiteral("Taken by host (no server took it)")})
        EXPECT_TRUE(first.contains(text)) << text.toStdString() << " in " << first.toStdString();
}

// Each page is drawn at its own true size from its own resolution: 204 dots per inch across and
// 196 down unless its file says otherwise. A fine and a standard A4 page look alike, and a page
// of square pixels keeps its pixels' proportions, wherever it comes in the fax.
TEST_F(TransmissionReportTest, PagesKeepTheFaxsProportions)
{
    struct Case
    {
        int rows;
        float dpi;  // 0: the file records none
        float yDpi; // 0: as dpi
        double heightPerWidth;
    };
    // A fine A4 page at 204 by 196 dots per inch gives (2292/196)/(1728/204), about 1.381.
    const double a4 = (2292 / 196.0) / (1728 / 204.0);
    const Case cases[] = {
        {2292, 204, 196, a4}, {1146, 204, 98, a4}, {2292, 0, 0, a4}, {2292, 100, 0, 2292 / 1728.0}};
    std::vector<Picture> pages;
    for (const Case &c : cases) {
        Picture black = Picture::bilevel(1728, c.rows);
        black.dpi = c.dpi;
        black.yDpi = c.yDpi;
        std::fill(black.pixels.begin(), black.pixels.end(), 1);
        pages.push_back(black);
    }
    addFax(RegisterTestData::record(key(1)), pages);
    const QString pdf = path(QStringLiteral("report.pdf"));
    reportOf(key(1)).write(pdf);

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "fax page " << i + 1);
        // The fax pages follow the summary page, so case i is PDF page i + 2.
        const QSize box = darkBox(PdfText::render(pdf, int(i) + 2, 50));
        // A box this wide shows the page's black area was found before its proportions are judged.
        ASSERT_GT(box.width(), 300);
        EXPECT_NEAR(double(box.height()) / box.width(), cases[i].heightPerWidth, 0.01)
            << box.width() << " x " << box.height();
    }
}

// Nothing to report without the fax's row and image; a report that fails replaces nothing.
TEST_F(TransmissionReportTest, AMissingFaxOrImageIsRefusedWithAMessage)
{
    addFax(RegisterTestData::record(key(1)), {page(1)});
    addFax(RegisterTestData::record(key(2)), {page(1)});
    // This row gets no image, and its key is one the report turns down as not valid.
    ASSERT_TRUE(m_register.append(RegisterTestData::record(QStringLiteral("../../etc/passwd"))));
    ASSERT_TRUE(QFile::remove(imageOf(key(2))));

    // forFax itself throws for an unknown key, so the lambda needs nothing from the report.
    const QString unknown = errorOf([&] { reportOf(key(3)); });
    EXPECT_TRUE(unknown.contains(u"No fax with the key \"" + key(3) + u'"'))
        << unknown.toStdString();
    const QString gone = errorOf([&] { reportOf(key(2)); });
    EXPECT_TRUE(gone.contains(u"is no longer kept (" + imageOf(key(2)) + u" is missing)"))
        << gone.toStdString();
    EXPECT_TRUE(errorOf([&] {
                    reportOf(QStringLiteral("../../etc/passwd"));
                }).contains(QStringLiteral("has no image: its key is not valid")));

    // The image goes between the choice and the writing, or is no fax image at all.
    const QString pdf = path(QStringLiteral("report.pdf"));
    writeFile(pdf, "an earlier report");
    // The report is built while the image still exists, so the missing image shows up only when
    // writing.
    const TransmissionReport report = reportOf(key(1));
    ASSERT_TRUE(QFile::remove(imageOf(key(1))));
    const QString vanished = errorOf([&] { report.write(pdf); });
    EXPECT_TRUE(vanished.startsWith(u"Cannot write the transmission report to " + pdf +
                                    u": cannot read the fax image " + imageOf(key(1))))
        << vanished.toStdString();
    writeFile(imageOf(key(1)), "not a picture");
    const QString damaged = errorOf([&] { report.write(pdf); });
    EXPECT_TRUE(damaged.startsWith(u"Cannot write the transmission report to " + pdf + u": "))
        << damaged.toStdString();
    EXPECT_TRUE(damaged.contains(imageOf(key(1)))) << damaged.toStdString();
    // Neither failed write touched the earlier report.
    EXPECT_EQ(readFile(pdf), "an earlier report");

    // A folder cannot take the report.
    writeFile(imageOf(key(1)), FaxFixture::tiffBytes({page(1)}));
    // path() is the test folder itself, which cannot be written as a file.
    const QString notAFile = errorOf([&] { report.write(path()); });
    EXPECT_TRUE(notAFile.startsWith(u"Cannot write the transmission report to " + path() + u": "))
        << notAFile.toStdString();
}
