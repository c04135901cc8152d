/*
 * Tests for converting print images into fax images. Each test builds pages as Pictures, or as
 * bitmaps through QImage, and writes them to the temp folder or to bytes. It runs them through
 * ConvertTiffToFax, ConvertStreamToFax, convertFileToFax or convertBytesToFax, then decodes the
 * result with readFax. Pixels are checked against projected(), and the coding fields against the
 * Group 3 one-dimensional fax form. Failure tests check that bad input returns false or throws a
 * message naming the source, prints nothing to stderr and leaves no target or work file. The
 * report tests check that a failure on a worker thread writes one error report holding that
 * thread's stack.
 */
#include "common/exceptionreport.h"
#include "common/privatefile.h"
#include "common/velquinerror.h"
#include "faxfixture.h"
#include "imaging/imgconv.h"
#include "platform/exceptiontracking.h"
#include "platform/platform.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace FaxFixture;
using TestSupport::readFile;
using TestSupport::writeFile;

using TestSupport::failureOf;

namespace {

// The fax line width in pixels; every converted page is expected to be this wide.
constexpr int FaxWidth = 1728;

// Catches what a call writes to the process's stderr, where libtiff's default handlers print.
class StderrCapture
{
public:
    // Redirects file descriptor 2 into a temporary file for the object's lifetime. m_saved keeps a
    // duplicate of the real stderr so it can be put back.
    StderrCapture() : m_file(std::tmpfile())
    {
        // Flushes first so output buffered before the capture still goes to the real stderr and is
        // not counted as captured.
        std::fflush(stderr);
        m_saved = dup(2);
        dup2(fileno(m_file), 2);
    }
    ~StderrCapture()
    {
        release();
        std::fclose(m_file);
    }
    // Puts stderr back before reading, which flushes what was written into the temporary file. It
    // then reads the whole file from its start; calling it again rereads the same text.
    std::string text()
    {
        release();
        std::string captured;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            captured += char(c);
        return captured;
    }

private:
    // Restores stderr at most once: m_saved is -1 after the first call, so the destructor after
    // text() does nothing here.
    void release()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    std::FILE *m_file;
    int m_saved = -1;
};

// Checks the fields that make a page a fax page: CCITT Group 3 without two-dimensional coding, one
// bit per sample, one sample, and white stored as zero.
void expectFaxForm(const std::vector<FaxPage> &pages)
{
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "page " << i + 1);
        EXPECT_EQ(pages[i].compression, COMPRESSION_CCITTFAX3);
        EXPECT_EQ(pages[i].group3Options & GROUP3OPT_2DENCODING, 0u);
        EXPECT_EQ(pages[i].bitsPerSample, 1);
        EXPECT_EQ(pages[i].samplesPerPixel, 1);
        EXPECT_EQ(pages[i].photometric, PHOTOMETRIC_MINISWHITE);
    }
}

// The fine fax resolution as a bitmap stores it, in whole pixels per metre: 204.01 x 196.01 dpi.
void setFaxResolution(QImage &image)
{
    // Converts dots per inch to whole dots per metre (0.0254 metres per inch), the only unit
    // QImage stores, so the value read back is not exactly 204 x 196.
    image.setDotsPerMeterX(qRound(204 / 0.0254));
    image.setDotsPerMeterY(qRound(196 / 0.0254));
}

// Compares two bilevel pictures pixel by pixel and reports the count of differences with the first
// one found. Sizes must match first, or the loops would read out of range.
void expectSamePixels(const Picture &actual, const Picture &expected)
{
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    int differences = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            // The post-increment makes the comparison true only for the first difference, so
            // firstX and firstY keep the earliest mismatch in row order.
            if (actual.black(x, y) != expected.black(x, y) && differences++ == 0) {
                firstX = x;
                firstY = y;
            }
        }
    }
    EXPECT_EQ(differences, 0) << "first at (" << firstX << ", " << firstY << ")";
}

} // namespace

// Base fixture: each test gets its own temp folder, through path().
class ImgConvTest : public TestSupport::TempDirTest
{
protected:
    // Converts pages written as a TIFF and decodes the result.
    std::vector<FaxPage> convert(const std::vector<Picture> &pages,
                                 const TiffOptions &options = TiffOptions())
    {
        // Source and target keep fixed names in the test's folder, so each call overwrites the
        // previous case's files.
        const QString source = path(QStringLiteral("print.tif"));
        const QString target = path(QStringLiteral("fax.tif"));
        EXPECT_TRUE(writeTiff(source, pages, options));
        // EXPECT rather than ASSERT, so a failed write or conversion still runs readFax and the
        // size checks report the outcome.
        EXPECT_TRUE(ConvertTiffToFax(source, target));
        return readFax(target);
    }
};

// Every page becomes a fax page of its own: 1728 wide at 204 x 196 dpi and as long on paper as
// its own resolution says; a page already in the fax form keeps its rows (and its resolution,
// fine or standard).
TEST_F(ImgConvTest, EveryPageKeepsItsPaperLengthAtAFaxResolution)
{
    // One source page and the fax page expected from it: rows is the fax height, faxYDpi the
    // vertical resolution written.
    struct Page
    {
        int width;
        int height;
        float dpi;  // 0: none recorded
        float yDpi; // 0: as dpi
        int rows;   // the fax page's rows
        float faxYDpi;
    };
    struct Case
    {
        const char *name;
        std::vector<Page> pages;
    };
    // Without a resolution the pixels are square and the width spans the fax line (1728 / 204
    // inches): 1754 rows of 1240 are 1754 / 1240 * 1728 / 204 * 196 fax rows.
    const Case cases[] = {
        {"A4 at 300 dpi", {{2480, 3508, 300, 0, 2292, 196}}},
        {"Letter and Legal at 300 dpi",
         {{2550, 3300, 300, 0, 2156, 196}, {2550, 4200, 300, 0, 2744, 196}}},
        {"A4 at 150 dpi", {{1240, 1754, 150, 0, 2292, 196}}},
        {"no resolution", {{1240, 1754, 0, 0, 2348, 196}, {1728, 204, 0, 0, 196, 196}}},
        {"mixed widths, each on its own",
         {{1728, 2292, 204, 196, 2292, 196},
          {2480, 3508, 300, 0, 2292, 196},
          {3508, 2480, 300, 0, 1620, 196}}},
        {"fax form, fine and standard",
         {{1728, 2292, 204, 196, 2292, 196}, {1728, 1146, 204, 98, 1146, 98}}},
        {"1728 wide at other resolutions",
         {{1728, 2200, 200, 200, 2156, 196}, {1728, 300, 204, 150, 392, 196}}},
        {"unequal resolutions", {{2480, 600, 300, 150, 784, 196}}},
    };
    // A different seed per page gives each page its own scattered pattern.
    unsigned seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Picture> sources;
        for (const Page &p : c.pages) {
            sources.push_back(Picture::bilevel(p.width, p.height));
            sources.back().dpi = p.dpi;
            sources.back().yDpi = p.yDpi;
            sources.back().scatter(seed++, 1);
        }
        // Worked: A4 at 300 dpi has 3508 rows, 3508 * 196 / 300 = 2291.8, so 2292 fax rows. The
        // 1728-wide page at 204 x 98 keeps its 1146 rows and its 98 dpi, as the fax form's
        // standard resolution.
        const std::vector<FaxPage> pages = convert(sources);
        ASSERT_EQ(pages.size(), sources.size());
        expectFaxForm(pages);
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "page " << i + 1);
            EXPECT_EQ(pages[i].picture.width, FaxWidth);
            EXPECT_EQ(pages[i].picture.height, c.pages[i].rows);
            EXPECT_EQ(pages[i].xDpi, 204.0f);
            EXPECT_EQ(pages[i].yDpi, c.pages[i].faxYDpi);
            EXPECT_EQ(pages[i].resolutionUnit, RESUNIT_INCH);
            // The expected pixels are the source projected onto the height the converter chose, so
            // this checks the resampling, and the height check above checks the length.
            expectSamePixels(pages[i].picture,
                             projected(sources[i], FaxWidth, pages[i].picture.height));
        }
    }
}

// The projection against its definition, over reductions and enlargements on both axes, odd
// widths and both bilevel polarities and codings of the source.
TEST_F(ImgConvTest, BilevelPagesAreProjectedBlackOnWhite)
{
    struct Case
    {
        const char *name;
        // Each pair is width and height. The source is written at 300 dpi, so the fax has 196 /
        // 300 of its rows, rounded, and at least one.
        std::vector<std::pair<int, int>> sizes; // at 300 dpi: 196 / 300 of the rows
        TiffOptions options;
    };
    const Case cases[] = {
        {"300 dpi", {{2480, 64}, {2480, 97}, {2480, 13}}, {}},
        {"600 dpi", {{4960, 40}, {4961, 40}}, {COMPRESSION_NONE, false, false, true}},
        {"narrow", {{1000, 50}, {1727, 25}, {1728, 50}}, {COMPRESSION_PACKBITS}},
        {"very wide", {{15000, 10}}, {COMPRESSION_CCITTFAX3}},
        {"odd widths", {{1729, 31}, {3001, 31}}, {COMPRESSION_CCITTFAX4, true}},
    };
    // Seeds start apart from the other tests only to vary the patterns.
    unsigned seed = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Picture> sources;
        for (auto [width, height] : c.sizes) {
            sources.push_back(Picture::bilevel(width, height));
            sources.back().scatter(seed++, 2);
        }
        const std::vector<FaxPage> pages = convert(sources, c.options);
        ASSERT_EQ(pages.size(), sources.size());
        expectFaxForm(pages);
        for (size_t i = 0; i < pages.size(); ++i) {
            const int rows = int(std::lround(sources[i].height * 196.0 / 300));
            // std::max keeps a page of very few rows at one fax row at least.
            expectSamePixels(pages[i].picture, projected(sources[i], FaxWidth, std::max(rows, 1)));
        }
    }
}

TEST_F(ImgConvTest, OnePixelLineAt300DpiStaysBlack)
{
    // Vertical lines at every phase of the 2480 -> 1728 grid, a horizontal line on a page that
    // is reduced to half its height.
    Picture page = Picture::bilevel(2480, 200);
    // x * 2 - 1000 + x % 7 spreads 20 lines across source columns 1000 to 1043 at uneven offsets,
    // so they fall at different phases of the 2480 to 1728 reduction.
    for (int x = 1000; x < 1020; ++x) {
        for (int y = 0; y < 200; ++y)
            page.setBlack(x * 2 - 1000 + (x % 7), y);
    }
    Picture tall = Picture::bilevel(2480, 400);
    for (int x = 0; x < 2480; ++x)
        tall.setBlack(x, 201);
    const std::vector<FaxPage> pages = convert({page, tall});
    ASSERT_EQ(pages.size(), 2u);
    const int rows = pages[0].picture.height;
    // Worked: 200 * 196 / 300 = 130.67, rounded to 131.
    ASSERT_EQ(rows, 131); // 200 rows at 300 dpi are 130.7 at 196
    for (int x = 1000; x < 1020; ++x) {
        // Each line must stay fully black in the fax column its source column maps to: for source
        // x 1000, 1000 * 1728 / 2480 = 696.
        const int sourceX = x * 2 - 1000 + (x % 7);
        const int faxX = sourceX * FaxWidth / 2480;
        EXPECT_EQ(countBlack(pages[0].picture, faxX, 0, faxX + 1, rows), rows) << sourceX;
    }
    // 400 * 196 / 300 = 261.3, so 261 rows. The line at source row 201 lands at 201 * 261 / 400 =
    // 131.
    ASSERT_EQ(pages[1].picture.height, 261);
    const int lineRow = 201 * 261 / 400;
    EXPECT_EQ(countBlack(pages[1].picture, 0, lineRow, FaxWidth, lineRow + 1), FaxWidth);
    // Counting the whole page equal to one full row shows the line stays black across the width
    // and makes no second black row.
    EXPECT_EQ(countBlack(pages[1].picture, 0, 0, FaxWidth, 261), FaxWidth);
}

TEST_F(ImgConvTest, GreyAndColourPagesBecomeBilevelWithCrispEdgesAndKeptShades)
{
    // A dark bar with soft (anti-aliased) edges, a mid-grey patch and a red bar, on white.
    auto draw = [](auto setGrey) {
        // Rows 20 to 179 hold the drawing; rows 0 to 19 and 180 to 199 stay white, for the
        // stray-dot checks below.
        for (int y = 20; y < 180; ++y) {
            for (int x = 0; x < 2480; ++x) {
                int v = 255;
                if (x >= 200 && x < 600)
                    v = 0;
                else if (x == 199 || x == 600)
                    v = 128; // the anti-aliased edge
                else if (x >= 1000 && x < 1600)
                    v = 128;
                setGrey(x, y, v);
            }
        }
    };
    // At 196 rows per inch the rows stay as they are.
    Picture grey = Picture::grey(2480, 200);
    // 196 rows per inch is already the fax's fine resolution, so row y of the source is row y of
    // the fax and rows need no mapping in the checks.
    grey.yDpi = 196;
    draw([&](int x, int y, int v) { grey.at(x, y) = uint8_t(v); });
    Picture colour = Picture::colour(2480, 200);
    colour.yDpi = 196;
    draw([&](int x, int y, int v) {
        for (int c = 0; c < 3; ++c)
            colour.pixels[(size_t(y) * 2480 + x) * 3 + c] = uint8_t(v);
    });
    // Red (a dark grey in luminance): a stroke 5 pixels wide, and a large area.
    for (int y = 20; y < 180; ++y) {
        for (int x = 2000; x < 2400; ++x) {
            if (x >= 2005 && x < 2100)
                continue;
            // Clearing green and blue leaves pure red over columns 2000 to 2399, except 2005 to
            // 2099, which keeps the white drawn before. That splits it into a narrow stroke and a
            // wide area.
            colour.pixels[(size_t(y) * 2480 + x) * 3 + 1] = 0;
            colour.pixels[(size_t(y) * 2480 + x) * 3 + 2] = 0;
        }
    }

    const std::vector<FaxPage> pages = convert({grey, colour});
    ASSERT_EQ(pages.size(), 2u);
    expectFaxForm(pages);
    for (const FaxPage &page : pages) {
        const Picture &fax = page.picture;
        ASSERT_EQ(fax.width, FaxWidth);
        // Worked: 199 * 1728 / 2480 = 138 and 601 * 1728 / 2480 = 418, the fax columns that bound
        // the bar with its soft edges.
        const int barLeft = 199 * FaxWidth / 2480;
        const int barRight = 601 * FaxWidth / 2480;
        // every row of the bar starts and ends at the same column: no ragged edge
        for (int y = 21; y < 179; ++y) {
            // Every row's count in a window two columns wider than the bar must equal row 100's
            // count, so the anti-aliased edge columns are decided the same way on every row.
            EXPECT_EQ(countBlack(fax, barLeft - 2, y, barRight + 2, y + 1),
                      countBlack(fax, barLeft - 2, 100, barRight + 2, 101))
                << y;
        }
        // Inside the bar, one column in from each side, all 160 rows must be fully black.
        EXPECT_EQ(countBlack(fax, barLeft + 1, 20, barRight - 1, 180),
                  (barRight - barLeft - 2) * 160);
        // no stray dots on white
        EXPECT_EQ(countBlack(fax, 0, 0, FaxWidth, 20), 0);
        EXPECT_EQ(countBlack(fax, barRight + 2, 20, 1000 * FaxWidth / 2480 - 2, 180), 0);
        // the grey patch keeps its shade
        const int patch =
            countBlack(fax, 1000 * FaxWidth / 2480 + 2, 22, 1600 * FaxWidth / 2480 - 2, 178);
        // The patch is checked two columns and two rows in from its edges, 156 rows. A mid-grey
        // must come out between 40 and 60 % black, dithered rather than solid.
        const int area = (1600 * FaxWidth / 2480 - 1000 * FaxWidth / 2480 - 4) * 156;
        EXPECT_GT(patch, area * 4 / 10);
        EXPECT_LT(patch, area * 6 / 10);
    }
    // the red stroke is solid black, the red area keeps its shade (luminance 77: 70 % black)
    const int strokeLeft = 2000 * FaxWidth / 2480 + 1;
    // Worked: 2000 * 1728 / 2480 + 1 = 1394 and 2005 * 1728 / 2480 = 1397, the three fax columns
    // wholly inside the five-pixel red stroke.
    const int strokeRight = 2005 * FaxWidth / 2480;
    EXPECT_EQ(countBlack(pages[1].picture, strokeLeft, 20, strokeRight, 180),
              (strokeRight - strokeLeft) * 160);
    const int areaLeft = 2100 * FaxWidth / 2480 + 3;
    const int areaRight = 2400 * FaxWidth / 2480 - 3;
    const int red = countBlack(pages[1].picture, areaLeft, 23, areaRight, 177);
    // The red area, checked three pixels in from each edge, must be between 60 and 80 % black.
    EXPECT_GT(red, (areaRight - areaLeft) * 154 * 6 / 10);
    EXPECT_LT(red, (areaRight - areaLeft) * 154 * 8 / 10);
}

TEST_F(ImgConvTest, FormatComesFromTheExtensionElseTheContents)
{
    // The same picture, a 100-pixel line on row 10, is saved as a bitmap and built as a bilevel
    // Picture. Every file below must convert to the same pixels.
    QImage image(FaxWidth, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    setFaxResolution(image);
    for (int x = 100; x < 200; ++x)
        image.setPixel(x, 10, qRgb(0, 0, 0));
    Picture bilevel = Picture::bilevel(FaxWidth, 40);
    bilevel.dpi = 204;
    bilevel.yDpi = 196;
    for (int x = 100; x < 200; ++x)
        bilevel.setBlack(x, 10);

    // The file names disagree with the contents or give no format, so the conversion must read the
    // contents when the extension's format does not fit.
    const QString bmpNamedTif = path(QStringLiteral("bmp.tif"));
    ASSERT_TRUE(image.save(bmpNamedTif, "BMP"));
    const QString png = path(QStringLiteral("picture.png"));
    ASSERT_TRUE(image.save(png, "PNG"));
    const QString tifNamedBmp = path(QStringLiteral("tif.bmp"));
    ASSERT_TRUE(writeTiff(tifNamedBmp, {bilevel}));
    const QString noExtension = path(QStringLiteral("print"));
    ASSERT_TRUE(writeTiff(noExtension, {bilevel}));

    for (const QString &source : {bmpNamedTif, png, tifNamedBmp, noExtension}) {
        SCOPED_TRACE(source.toStdString());
        const QString target = path(QStringLiteral("fax.tif"));
        ASSERT_TRUE(ConvertTiffToFax(source, target));
        const std::vector<FaxPage> pages = readFax(target);
        ASSERT_EQ(pages.size(), 1u);
        expectFaxForm(pages);
        expectSamePixels(pages[0].picture, bilevel);
    }
}

TEST_F(ImgConvTest, CoverBitmapAt1728PassesWithoutResampling)
{
    // The page is already 1728 wide at the fax resolution, so the fax must hold exactly these
    // pixels, whether the bitmap is one bit deep or 24-bit colour.
    Picture expected = Picture::bilevel(FaxWidth, 2150);
    expected.scatter(7, 2);
    for (const QImage::Format format : {QImage::Format_Mono, QImage::Format_RGB888}) {
        SCOPED_TRACE(int(format));
        QImage image(FaxWidth, 2150, QImage::Format_RGB32);
        setFaxResolution(image);
        for (int y = 0; y < 2150; ++y) {
            for (int x = 0; x < FaxWidth; ++x)
                image.setPixel(x, y, expected.black(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.convertToFormat(format).save(&buffer, "BMP"));

        QByteArray fax;
        ASSERT_TRUE(ConvertStreamToFax(bmp, fax));
        const std::vector<FaxPage> pages = readFax(fax);
        ASSERT_EQ(pages.size(), 1u);
        expectFaxForm(pages);
        expectSamePixels(pages[0].picture, expected);
        EXPECT_EQ(pages[0].xDpi, 204.0f);
        EXPECT_EQ(pages[0].yDpi, 196.0f);
    }
}

TEST_F(ImgConvTest, StreamConversionResamplesWithATriangleFilter)
{
    // A 2480-wide cover: a thick black bar survives, white stays white.
    QImage image(2480, 300, QImage::Format_RGB888);
    image.fill(Qt::white);
    image.setDotsPerMeterX(qRound(300 / 0.0254));
    // The horizontal resolution is 300 dpi, so the width is reduced to 1728. The vertical
    // resolution is already 196, so the 300 rows stay 300.
    image.setDotsPerMeterY(qRound(196 / 0.0254)); // the rows stay
    for (int y = 100; y < 200; ++y) {
        for (int x = 500; x < 1500; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    }
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "BMP"));

    QByteArray fax;
    ASSERT_TRUE(ConvertStreamToFax(bmp, fax));
    const std::vector<FaxPage> pages = readFax(fax);
    ASSERT_EQ(pages.size(), 1u);
    expectFaxForm(pages);
    const Picture &page = pages[0].picture;
    EXPECT_EQ(page.width, FaxWidth);
    EXPECT_EQ(page.height, 300);
    // The bar spans source columns 500 to 1499, fax columns 348 to 604. One column in from each
    // side and rows 101 to 198 must be all black.
    const int left = 500 * FaxWidth / 2480;
    const int right = 1500 * FaxWidth / 2480;
    EXPECT_EQ(countBlack(page, left + 1, 101, right - 1, 199), (right - left - 2) * 98);
    // The 98 rows above the bar and everything right of it, two columns clear, must stay white.
    EXPECT_EQ(countBlack(page, 0, 0, FaxWidth, 98), 0);
    EXPECT_EQ(countBlack(page, right + 2, 0, FaxWidth, 300), 0);
}

// Every kind of bad input fails cleanly: false, nothing printed, no target left behind, an
// existing target untouched.
TEST_F(ImgConvTest, BadInputFailsWithoutPartialOutput)
{
    Picture page = Picture::bilevel(2480, 3508);
    page.scatter(5, 2);
    // Two full A4 pages, used whole as valid input and cut or overwritten for the bad cases.
    const QByteArray valid = tiffBytes({page, page});

    QByteArray hugeDimensions = tiffBytes({Picture::bilevel(64, 8)}, {COMPRESSION_NONE});
    {
        // patch ImageWidth and ImageLength (both LONG or SHORT entries) to 1,000,000
        const int entries =
            uchar(hugeDimensions[qFromLittleEndian<quint32>(hugeDimensions.constData() + 4)]);
        // Bytes 4 to 7 of a little-endian TIFF hold the offset of the first directory. The
        // directory starts with its entry count, and each 12-byte entry holds the tag at 0, the
        // type at 2 and the value at 8.
        const quint32 ifd = qFromLittleEndian<quint32>(hugeDimensions.constData() + 4);
        for (int i = 0; i < entries; ++i) {
            char *entry = hugeDimensions.data() + ifd + 2 + 12 * i;
            const quint16 tag = qFromLittleEndian<quint16>(entry);
            if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH) {
                // The type is set to LONG because 1,000,000 does not fit a SHORT. The image then
                // claims far more pixels than its data holds.
                qToLittleEndian<quint16>(TIFF_LONG, entry + 2);
                qToLittleEndian<quint32>(1000000, entry + 8);
            }
        }
    }
    QByteArray corruptStrip = valid;
    // Overwrites bytes 16 to 399 of the valid file with a varying pattern.
    for (qsizetype i = 16; i < 400; ++i)
        corruptStrip[i] = char(0xFF ^ (i * 37));
    // A TIFF header whose first-directory offset is zero, so the file lists no page.
    QByteArray noPages = QByteArrayLiteral("II*\0\0\0\0\0");

    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not an image", QByteArrayLiteral("This is a text file, not a picture.\r\n")},
        {"empty", QByteArray()},
        {"truncated TIFF", valid.left(valid.size() / 2)},
        {"header only", valid.left(8)},
        {"corrupt coded data", corruptStrip},
        {"huge dimensions", hugeDimensions},
        {"zero pages", noPages},
        {"truncated BMP", QByteArrayLiteral("BM\x36\x10\0\0\0\0\0\0\x36\0\0\0")},
    };
    const QString target = path(QStringLiteral("fax.tif"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = path(QStringLiteral("bad.tif"));
        writeFile(source, c.bytes);

        // Captures stderr from here to printed.text(), so any message libtiff or the converter
        // prints for any of the calls below fails the test.
        StderrCapture printed;
        // The thrown message must name the source and fit on one line.
        const QString failure = failureOf([&] { convertFileToFax(source, target); });
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_TRUE(failure.contains(source)) << failure.toStdString();
        EXPECT_FALSE(failure.contains(u'\n'));
        QByteArray fax = "left over";
        // The stream form must fail and clear its output, not leave the earlier bytes.
        EXPECT_FALSE(ConvertStreamToFax(c.bytes, fax));
        EXPECT_TRUE(fax.isEmpty());
        EXPECT_EQ(printed.text(), "");

        // An existing target is written first, so a failed conversion is seen to leave it as it
        // was.
        writeFile(target, "the previous fax image");
        EXPECT_FALSE(ConvertTiffToFax(source, target));
        EXPECT_EQ(readFile(target), "the previous fax image");
        QFile::remove(target);
        // No work file is left beside the fax image.
        EXPECT_EQ(QDir(path()).entryList(QDir::Files), QStringList{QStringLiteral("bad.tif")});
    }

    EXPECT_FALSE(ConvertTiffToFax(path(QStringLiteral("missing.tif")), target));
    // path() with no name is the test's folder itself, a directory and not an image.
    EXPECT_FALSE(ConvertTiffToFax(path(), target));
    writeFile(path(QStringLiteral("good.tif")), valid);
    EXPECT_FALSE(ConvertTiffToFax(path(QStringLiteral("good.tif")),
                                  path(QStringLiteral("no/such/folder/fax.tif"))));
    EXPECT_TRUE(ConvertTiffToFax(path(QStringLiteral("good.tif")), target));
    EXPECT_EQ(readFax(target).size(), 2u);
    // Apart from the owner's read and write bits, the new fax image's permissions must equal
    // PrivateFile::FileMode.
    EXPECT_EQ(QFile::permissions(target) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              PrivateFile::FileMode);

    // A link to a fax image has the file it points to replaced and stays a link.
    const QString link = path(QStringLiteral("link.tif"));
    writeFile(target, "the previous fax image");
    // link.tif is a symbolic link to fax.tif. Converting to the link must write the fax into
    // fax.tif and keep link.tif a link.
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_TRUE(ConvertTiffToFax(path(QStringLiteral("good.tif")), link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFax(target).size(), 2u);
}

// A small file whose pages are very long, or that has more pages than a fax, is refused with
// the reason, and no fax image is left.
TEST_F(ImgConvTest, FaxLargerThanRealDocumentsIsRefused)
{
    // Pages of one pixel across, each as long as rows at 300 dpi: the fax page is 1728 wide
    // and 196 / 300 as long.
    auto pages = [](int firstRows, int count, int otherRows = 1) {
        // Every page is one pixel wide, so the fax pages are long but the source file is small.
        // Only the first page has firstRows rows.
        std::vector<Picture> result(size_t(count), Picture::bilevel(1, otherRows));
        result[0] = Picture::bilevel(1, firstRows);
        return result;
    };
    struct Case
    {
        const char *name;
        std::vector<Picture> pages;
        const char *reason;
    };
    const Case cases[] = {
        {"first page far too long", pages(131072, 5), "longer than a fax page can be"},
        {"more pages than a fax carries", std::vector<Picture>(2001, Picture::bilevel(1728, 1)),
         "has 2001 pages"},
    };
    const QString target = path(QStringLiteral("fax.tif"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = path(QStringLiteral("print.tif"));
        // Group 4 coding keeps pages of one white pixel per row very small.
        ASSERT_TRUE(writeTiff(source, c.pages, {COMPRESSION_CCITTFAX4}));

        const QString failure = failureOf([&] { convertFileToFax(source, target); });
        EXPECT_TRUE(failure.contains(source) && failure.contains(QLatin1String(c.reason)))
            << failure.toStdString();
        EXPECT_FALSE(QFile::exists(target));

        QByteArray fax = "left over";
        // The byte form must fail with the same reason and, by throwing, leave fax as it was.
        const QString streamed = failureOf([&] { fax = convertBytesToFax(readFile(source)); });
        EXPECT_TRUE(streamed.contains(QLatin1String(c.reason))) << streamed.toStdString();
        EXPECT_EQ(fax, "left over");
    }

    // Within the bounds a stretched document still converts.
    const QString source = path(QStringLiteral("print.tif"));
    // 2744 source rows give 2744 * 196 / 300 = 1793 fax rows per page, within the bounds for 20
    // pages.
    ASSERT_TRUE(writeTiff(source, pages(2744, 20), {COMPRESSION_CCITTFAX4}));
    // convertFileToFax returns the number of pages written.
    EXPECT_EQ(convertFileToFax(source, target), 20);
}

// A failed conversion is reported in the error folder, on the thread that converted: the
// intake converts on worker threads.
class ImgConvReportTest : public ImgConvTest
{
protected:
    // Exception tracking is started and the report folder set before each test, so a failure in a
    // conversion writes its report into this test's error folder.
    void SetUp() override
    {
        ImgConvTest::SetUp();
        ExceptionTracking::start();
        QDir().mkpath(errorDir());
        ExceptionReports::setErrorDir(errorDir());
    }
    // Clears the folder and stops tracking so later tests write no reports.
    void TearDown() override
    {
        ExceptionReports::setErrorDir(QString());
        ExceptionTracking::stop();
    }
    QString errorDir() const { return path(QStringLiteral("error/")); }

    // Converts a missing file on a thread of its own, after a throw on this thread.
    bool convertMissingOnAWorker()
    {
        // An exception thrown and caught on this thread first, so the report is seen to hold the
        // worker thread's failure and not this thread's earlier one.
        try {
            throw std::runtime_error("an earlier error of this thread");
        } catch (const std::exception &) {
        }
        // Starts true, so a false result can only come from the conversion. join() makes the write
        // visible before it is read.
        bool converted = true;
        std::thread worker([&] {
            converted = ConvertTiffToFax(path(QStringLiteral("missing.tif")),
                                         path(QStringLiteral("fax.tif")));
        });
        worker.join();
        return converted;
    }
};

TEST_F(ImgConvReportTest, AFailedConversionLeavesOneReportWithTheStackOfItsThread)
{
    EXPECT_FALSE(convertMissingOnAWorker());

    const QStringList reports = QDir(errorDir()).entryList(QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    // A report is named after the running program's file name, then a dash.
    EXPECT_TRUE(reports[0].startsWith(QFileInfo(Platform::executablePath()).fileName() + u'-'))
        << reports[0].toStdString();
    // Report lines end in CR LF: the message first, then a line of 28 dashes, then the stack
    // frames.
    const QStringList lines = QString::fromUtf8(readFile(errorDir() + reports[0]))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const std::string report = lines.join(u'\n').toStdString();
    ASSERT_GE(lines.size(), 3) << report;
    EXPECT_TRUE(lines[0].startsWith(u"VelquinError: Cannot open '" +
                                    path(QStringLiteral("missing.tif")) + u"': "))
        << report;
    EXPECT_EQ(lines[1], QString(28, u'-'));
    const QString stack = lines.mid(2).join(u'\n');
    // The stack must show the frames of the failed open inside convertFileToFax, which ran on the
    // worker thread.
    EXPECT_TRUE(stack.contains(QLatin1String("ClientFile::openDevice")) &&
                stack.contains(QLatin1String("convertFileToFax")))
        << report;
    // The test body's own frames run on this thread only.
    EXPECT_FALSE(stack.contains(QLatin1String("HandleExceptionsInMethodIfSupported"))) << report;
}

TEST_F(ImgConvReportTest, AReportThatCannotBeSavedStillGivesFalse)
{
    writeFile(path(QStringLiteral("a file")), "not a folder");
    // One folder does not exist, and the other names a file, so no report can be written to
    // either.
    for (const QString &folder :
         {path(QStringLiteral("missing/")), path(QStringLiteral("a file/"))}) {
        SCOPED_TRACE(folder.toStdString());
        ExceptionReports::setErrorDir(folder);
        EXPECT_FALSE(convertMissingOnAWorker());
        QByteArray fax = "left over";
        EXPECT_FALSE(ConvertStreamToFax("not an image", fax));
        EXPECT_TRUE(fax.isEmpty());
    }
    // No report went to the fixture's error folder, which is no longer the one set.
    EXPECT_TRUE(QDir(errorDir()).isEmpty());
}
