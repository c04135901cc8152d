#include "common/velquinerror.h"
#include "faxfixture.h"
#include "imaging/faxconvert.h"
#include "imaging/faxwriter.h"
#include "imaging/imgconv.h"
#include "testsupport.h"

#include <QBuffer>
#include <QFile>

#include <random>
#include <string>
#include <vector>

using namespace FaxFixture;

namespace {

// A grey page with a gradient, a dark frame and text-like strokes.
Picture greyPage(int width, int height, unsigned seed)
{
    Picture page = Picture::grey(width, height);
    Picture strokes = Picture::bilevel(width, height);
    strokes.scatter(seed, 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t value = uint8_t(40 + (x * 200 / width + y * 15 / height));
            if (x < 6 || y < 6 || strokes.black(x, y))
                value = 10;
            page.at(x, y) = value;
        }
    }
    return page;
}

// A colour page: tinted bands, a coloured gradient and dark strokes.
Picture colourPage(int width, int height, unsigned seed)
{
    Picture page = Picture::colour(width, height);
    Picture strokes = Picture::bilevel(width, height);
    strokes.scatter(seed, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &page.pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
            if (strokes.black(x, y)) {
                p[0] = 20, p[1] = 30, p[2] = 120;
            } else if (y < height / 4) {
                p[0] = 255, p[1] = 216, p[2] = 216;
            } else {
                p[0] = uint8_t(x * 255 / width), p[1] = uint8_t(y * 255 / height), p[2] = 128;
            }
        }
    }
    return page;
}

Picture textPage(int width, int height, unsigned seed)
{
    Picture page = Picture::bilevel(width, height);
    page.scatter(seed, 3);
    return page;
}

struct Converted
{
    bool ok = false;
    QByteArray fax;
    std::string error;
};

Converted convert(QIODevice &input, FaxConvert::Filter filter, int threads,
                  const FaxLimits &limits = FaxLimits())
{
    Converted result;
    QBuffer output(&result.fax);
    output.open(QIODevice::ReadWrite);
    try {
        FaxConvert::convert(input, QStringLiteral("the document"), QByteArrayLiteral("tif"), output,
                            QStringLiteral("the fax"), filter, limits, threads);
        result.ok = true;
    } catch (const VelquinError &error) {
        result.error = error.message().toStdString();
    }
    return result;
}

Converted convert(const QByteArray &source, FaxConvert::Filter filter, int threads,
                  const FaxLimits &limits = FaxLimits())
{
    QBuffer input;
    input.setData(source);
    input.open(QIODevice::ReadOnly);
    return convert(input, filter, threads, limits);
}

// Bilevel rows held in memory, as a row source.
class MemoryRows : public RowSource
{
public:
    MemoryRows(int width, std::vector<std::vector<uchar>> rows)
        : RowSource(width, int(rows.size()), Form::Bilevel), m_rows(std::move(rows))
    {}
    void readRow(uchar *row) override
    {
        std::copy(m_rows[m_next].begin(), m_rows[m_next].end(), row);
        ++m_next;
    }

private:
    std::vector<std::vector<uchar>> m_rows;
    size_t m_next = 0;
};

// A row of `width` pixels, black where black(x).
template <typename Black> std::vector<uchar> makeRow(int width, Black black)
{
    std::vector<uchar> row(size_t(width + 7) / 8, 0);
    for (int x = 0; x < width; ++x) {
        if (black(x))
            row[size_t(x / 8)] |= uchar(0x80 >> (x % 8));
    }
    return row;
}

// Pages in the fax form, each page's strip the coded data given, written with libtiff.
QByteArray faxFormTiff(const QString &path, int width, const std::vector<QByteArray> &strips,
                       int height, float yDpi = 196)
{
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    for (const QByteArray &strip : strips) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(GROUP3OPT_FILLBITS));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, yDpi);
        TIFFWriteRawStrip(tif, 0, const_cast<char *>(strip.constData()), strip.size());
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return TestSupport::readFile(path);
}

} // namespace

class FaxConvertTest : public TestSupport::TempDirTest
{
};

// Pages convert on several threads at once, and the fax image is the same, byte for byte,
// whatever their number: each pool size writes what the conversion one page after the other
// writes. The pages are short, but as wide as printed pages, so every one is resampled, and
// more than the largest pool holds at once.
TEST_F(FaxConvertTest, EveryPoolSizeWritesTheSameBytes)
{
    const std::vector<Picture> text = {textPage(2480, 420, 1), textPage(2480, 380, 2),
                                       textPage(2480, 400, 3), textPage(2480, 360, 4),
                                       textPage(2480, 440, 5)};
    const std::vector<Picture> kinds = {greyPage(1240, 300, 6), textPage(2480, 260, 7),
                                        colourPage(1000, 280, 8), textPage(3508, 240, 9),
                                        greyPage(620, 200, 10)};
    const std::vector<Picture> atFaxWidth = {textPage(1728, 320, 11), textPage(2480, 240, 12),
                                             textPage(1728, 300, 13), greyPage(800, 200, 14)};
    TiffOptions strips;
    strips.rowsPerStrip = 64;
    strips.minIsBlack = true;
    strips.compression = COMPRESSION_LZW;

    struct Case
    {
        const char *name;
        QByteArray source;
        size_t pages;
        FaxConvert::Filter filter;
    };
    const Case cases[] = {
        {"bilevel A4 text", tiffBytes(text), text.size(), FaxConvert::Filter::Projection},
        {"grey, bilevel, colour, landscape", tiffBytes(kinds), kinds.size(),
         FaxConvert::Filter::Projection},
        {"the same through the triangle filter", tiffBytes(kinds), kinds.size(),
         FaxConvert::Filter::Triangle},
        {"first page at fax width, others not", tiffBytes(atFaxWidth), atFaxWidth.size(),
         FaxConvert::Filter::Projection},
        {"strips, white is one, LZW", tiffBytes(text, strips), text.size(),
         FaxConvert::Filter::Projection},
    };
    std::vector<QByteArray> serialFaxes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Converted serial = convert(c.source, c.filter, 1);
        ASSERT_TRUE(serial.ok) << serial.error;
        ASSERT_EQ(readFax(serial.fax).size(), c.pages);
        serialFaxes.push_back(serial.fax);
        for (int threads : {2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            const Converted converted = convert(c.source, c.filter, threads);
            ASSERT_TRUE(converted.ok) << converted.error;
            EXPECT_TRUE(converted.fax == serial.fax) << converted.fax.size() << " bytes, not the "
                                                     << serial.fax.size() << " of one thread";
        }

        // A file open for writing too is not mapped: its pages share the document's libtiff
        // handle and are converted one after the other.
        QFile file(path(QStringLiteral("source.tif")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.source), c.source.size());
        const Converted converted = convert(file, c.filter, 0);
        ASSERT_TRUE(converted.ok) << converted.error;
        EXPECT_TRUE(converted.fax == serial.fax)
            << converted.fax.size() << " bytes, not the " << serial.fax.size() << " of one thread";
    }
    // The same pages in strips, with white as one and LZW, make the same fax.
    EXPECT_TRUE(serialFaxes.front() == serialFaxes.back());
}

// A bad page in the middle fails the document with that page's error, on any number of
// threads: the pages after it are not written, and the file conversion leaves no fax image.
TEST_F(FaxConvertTest, ABadPageInTheMiddleFailsTheDocumentAsItWouldAlone)
{
    std::vector<Picture> pages;
    for (unsigned i = 0; i < 7; ++i)
        pages.push_back(textPage(1240, 1754, 20 + i));
    const QByteArray good = tiffBytes(pages);

    // The coded data of page 4 ruined: found from its strip offset with libtiff.
    QByteArray corrupt = good;
    {
        const std::vector<FaxPage> decoded = readFax(good);
        ASSERT_EQ(decoded.size(), 7u);
        const QByteArray strip = decoded[3].rawStrips.at(0);
        const qsizetype at = good.indexOf(strip);
        ASSERT_GT(at, 0);
        for (qsizetype i = at + 20; i < at + strip.size() / 2; ++i)
            corrupt[i] = char(0xFF ^ (i * 37));
    }
    const std::string expected = convert(corrupt, FaxConvert::Filter::Projection, 1).error;
    EXPECT_NE(expected.find("the document page 4"), std::string::npos) << expected;
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const Converted converted = convert(corrupt, FaxConvert::Filter::Projection, threads);
        EXPECT_FALSE(converted.ok);
        EXPECT_EQ(converted.error, expected);
    }

    const QString source = path(QStringLiteral("print.tif"));
    const QString target = path(QStringLiteral("fax.tif"));
    TestSupport::writeFile(source, corrupt);
    QString failure;
    try {
        convertFileToFax(source, target);
    } catch (const VelquinError &error) {
        failure = error.message();
    }
    EXPECT_TRUE(failure.contains(QLatin1String("page 4"))) << failure.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

// The fax coder writes, bit for bit, what libtiff writes for Group 3 one-dimensional coding with
// fill bits: every run length of either colour (make-up codes up to 2560 and beyond), rows that
// start black, all black, all white, and noise.
TEST_F(FaxConvertTest, TheCoderWritesWhatLibtiffWrites)
{
    constexpr int Width = 5300;
    std::vector<std::vector<uchar>> rows;
    for (int run = 0; run <= 2700; run += run < 70 ? 1 : 37) {
        rows.push_back(makeRow(Width, [&](int x) { return x >= 5 && x < 5 + run; }));
        rows.push_back(makeRow(Width, [&](int x) { return x < run || x >= 2 * run + 1; }));
    }
    rows.push_back(makeRow(Width, [](int) { return true; }));
    rows.push_back(makeRow(Width, [](int) { return false; }));
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        const int density = i % 10;
        rows.push_back(makeRow(Width, [&](int) { return int(random() % 10) < density; }));
    }
    for (const int width : {1728, 1, 9, 64, Width}) {
        SCOPED_TRACE(testing::Message() << width << " pixels wide");
        std::vector<std::vector<uchar>> cut;
        for (const auto &row : rows) {
            std::vector<uchar> part(row.begin(), row.begin() + (width + 7) / 8);
            if (width % 8)
                part.back() &= uchar(0xFF00 >> (width % 8));
            cut.push_back(part);
        }

        const QString path = this->path(QStringLiteral("libtiff.tif"));
        TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(cut.size()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(GROUP3OPT_FILLBITS));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(cut.size()));
        for (size_t y = 0; y < cut.size(); ++y)
            ASSERT_GE(TIFFWriteScanline(tif, cut[y].data(), uint32_t(y), 0), 0);
        TIFFClose(tif);
        const std::vector<FaxPage> written = readFax(path);
        ASSERT_EQ(written.size(), 1u);

        MemoryRows source(width, cut);
        EXPECT_EQ(FaxTiffWriter::encode(source), written[0].rawStrips.at(0));
    }
}

// A page already in the fax form (1728 wide, Group 3 one-dimensional with fill bits, white is
// zero) keeps its coded data: here each begins with a byte more of fill than the coder writes,
// which shows it passed as it came. Its rows are still decoded, so a damaged one fails the
// document as it did when every page was coded again.
TEST_F(FaxConvertTest, PagesInTheFaxFormKeepTheirCodedData)
{
    constexpr int Height = 400;
    std::vector<Picture> pictures;
    std::vector<QByteArray> strips;
    for (unsigned i = 0; i < 4; ++i) {
        pictures.push_back(textPage(1728, Height, 40 + i));
        std::vector<std::vector<uchar>> rows;
        for (int y = 0; y < Height; ++y)
            rows.push_back(makeRow(1728, [&](int x) { return pictures.back().black(x, y); }));
        MemoryRows source(1728, rows);
        strips.push_back(QByteArray(1, '\0') + FaxTiffWriter::encode(source));
    }
    // At the fine and at the standard resolution.
    for (float yDpi : {196.0f, 98.0f}) {
        const QByteArray source =
            faxFormTiff(path(QStringLiteral("fax-form.tif")), 1728, strips, Height, yDpi);
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << yDpi << " dpi, " << threads << " threads");
            const Converted converted = convert(source, FaxConvert::Filter::Projection, threads);
            ASSERT_TRUE(converted.ok) << converted.error;
            const std::vector<FaxPage> pages = readFax(converted.fax);
            ASSERT_EQ(pages.size(), 4u);
            for (size_t i = 0; i < pages.size(); ++i) {
                EXPECT_EQ(pages[i].rawStrips.at(0), strips[i]);
                EXPECT_EQ(pages[i].picture.pixels, pictures[i].pixels);
                EXPECT_EQ(pages[i].xDpi, 204.0f);
                EXPECT_EQ(pages[i].yDpi, yDpi);
            }
        }
    }

    std::vector<QByteArray> damaged = strips;
    for (qsizetype i = damaged[1].size() / 3; i < damaged[1].size() / 2; ++i)
        damaged[1][i] = char(0xFF);
    const QByteArray bad = faxFormTiff(path(QStringLiteral("damaged.tif")), 1728, damaged, Height);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const Converted converted = convert(bad, FaxConvert::Filter::Projection, threads);
        EXPECT_FALSE(converted.ok);
        EXPECT_NE(converted.error.find("the document page 2 row"), std::string::npos)
            << converted.error;
    }
}

// A fax image stops at its bounds, at the page that passes one, with the reason, on any number
// of threads: many long pages pass the pixels of the longest fax, pages of fine detail (a
// checkerboard codes to more bytes than it has pixels) pass the bytes of the fax image.
TEST_F(FaxConvertTest, TheFaxImageStopsAtItsBounds)
{
    struct Case
    {
        const char *name;
        std::vector<Picture> pages;
        FaxLimits limits;
        const char *reason;
    };
    FaxLimits fewPixels;
    fewPixels.maxFaxPixels = qint64(10) * 1728 * 2000;
    FaxLimits fewBytes;
    fewBytes.maxFaxBytes = qint64(2) << 20;
    // 1 pixel across and 3000 rows at 300 dpi: a fax page of 1728 x 1960.
    const std::vector<Picture> longPages(30, Picture::bilevel(1, 3000));
    Picture checkerboard = Picture::bilevel(1728, 200);
    checkerboard.dpi = 204;
    checkerboard.yDpi = 196;
    for (int y = 0; y < checkerboard.height; ++y) {
        for (int x = (y % 2); x < checkerboard.width; x += 2)
            checkerboard.setBlack(x, y);
    }
    const Case cases[] = {
        {"long pages", longPages, fewPixels,
         "the document would make a fax image larger than 2000 full pages"},
        {"fine checkerboard pages", std::vector<Picture>(40, checkerboard), fewBytes,
         "the document would make a fax image larger than 2 MB (at page 11)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray source = tiffBytes(c.pages, {COMPRESSION_LZW});
        EXPECT_LT(source.size(), c.limits.maxFaxBytes / 10); // the source is small
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            const Converted converted =
                convert(source, FaxConvert::Filter::Projection, threads, c.limits);
            EXPECT_FALSE(converted.ok);
            EXPECT_NE(converted.error.find(c.reason), std::string::npos) << converted.error;
        }
        EXPECT_TRUE(convert(source, FaxConvert::Filter::Projection, 2).ok);
    }
}
