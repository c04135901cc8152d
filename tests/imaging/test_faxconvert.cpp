#include "common/velquinerror.h"
#include "faxfixture.h"
#include "imaging/faxconvert.h"
#include "imaging/imgconv.h"
#include "testsupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>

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

Converted convert(const QByteArray &source, FaxConvert::Filter filter, int threads)
{
    QBuffer input;
    input.setData(source);
    input.open(QIODevice::ReadOnly);
    Converted result;
    QBuffer output(&result.fax);
    output.open(QIODevice::ReadWrite);
    try {
        FaxConvert::convert(input, QStringLiteral("the document"), QByteArrayLiteral("tif"), output,
                            QStringLiteral("the fax"), filter, FaxLimits(), threads);
        result.ok = true;
    } catch (const VelquinError &error) {
        result.error = error.Message().toStdString();
    }
    return result;
}

std::string digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace

class FaxConvertTest : public TestSupport::TempDirTest
{
};

// Pages convert on several threads at once, and the fax image is the same, byte for byte,
// whatever their number: the digests are those of the conversion one page after the other.
TEST_F(FaxConvertTest, EveryPoolSizeWritesTheSameBytes)
{
    const std::vector<Picture> text = {textPage(2480, 3508, 1), textPage(2480, 3508, 2),
                                       textPage(2480, 3508, 3), textPage(2480, 3508, 4),
                                       textPage(2480, 3508, 5)};
    const std::vector<Picture> kinds = {greyPage(1240, 1754, 6), textPage(2480, 1754, 7),
                                        colourPage(1000, 1400, 8), textPage(3508, 2480, 9),
                                        greyPage(620, 877, 10)};
    const std::vector<Picture> atFaxWidth = {textPage(1728, 2292, 11), textPage(2480, 1200, 12),
                                             textPage(1728, 2000, 13), greyPage(800, 600, 14)};
    TiffOptions strips;
    strips.rowsPerStrip = 64;
    strips.minIsBlack = true;
    strips.compression = COMPRESSION_LZW;

    struct Case
    {
        const char *name;
        QByteArray source;
        FaxConvert::Filter filter;
        const char *sha256;
    };
    const Case cases[] = {
        {"bilevel A4 text", tiffBytes(text), FaxConvert::Filter::Projection,
         "dc0d4e97dea5121b124df74ae2c114a36b2531b331266d2f72a2c5d09a2fb9a9"},
        {"grey, bilevel, colour, landscape", tiffBytes(kinds), FaxConvert::Filter::Projection,
         "b6cb6b29466ff201390af4f320f8b6d1816d2323cdf08c4021e1c193da5cf6e7"},
        {"the same through the triangle filter", tiffBytes(kinds), FaxConvert::Filter::Triangle,
         "1b4853337430aa7223122a8ca8a011e0bb721d48e076956c32b4bf47c7d4be4c"},
        {"first page at fax width, others not", tiffBytes(atFaxWidth),
         FaxConvert::Filter::Projection,
         "aa4a65181ef1e7db6d2b1be4a5f1b005b55aafea9f43e2e3d5224418087f300c"},
        {"strips, white is one, LZW", tiffBytes(text, strips), FaxConvert::Filter::Projection,
         "dc0d4e97dea5121b124df74ae2c114a36b2531b331266d2f72a2c5d09a2fb9a9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            const Converted converted = convert(c.source, c.filter, threads);
            ASSERT_TRUE(converted.ok) << converted.error;
            EXPECT_EQ(digest(converted.fax), c.sha256);
        }
    }
}

// A bad page in the middle fails the document with that page's error, on any number of
// threads: the pages after it are not written, and the file conversion leaves no fax image.
TEST_F(FaxConvertTest, ABadPageInTheMiddleFailsTheDocumentAsItWouldAlone)
{
    std::vector<Picture> pages;
    for (unsigned i = 0; i < 7; ++i)
        pages.push_back(textPage(2480, 3508, 20 + i));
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
    const FaxConversionResult result = ConvertFileToFaxResult(source, target);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.errorString.contains(QLatin1String("page 4")))
        << result.errorString.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}
