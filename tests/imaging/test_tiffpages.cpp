#include "common/velquinerror.h"
#include "faxfixture.h"
#include "imaging/imgconv.h"
#include "testsupport.h"

#include <QFile>
#include <QtEndian>

using namespace FaxFixture;
using TestSupport::readFile;
using TestSupport::writeFile;

class TiffPagesTest : public TestSupport::TempDirTest
{
};

// Extraction copies a page's coded data untouched, in the source's byte order, from fax
// images the converter wrote and from other TIFF forms.
TEST_F(TiffPagesTest, CountAndExtractKeepTheCodedData)
{
    std::vector<Picture> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(Picture::bilevel(1728, 400 + 100 * i));
        pages.back().scatter(20 + i, 2);
    }
    const QString fax = path(QStringLiteral("fax.tif"));
    ASSERT_TRUE(writeTiff(path(QStringLiteral("print.tif")), pages));
    ASSERT_TRUE(ConvertTiffToFax(path(QStringLiteral("print.tif")), fax));

    struct Case
    {
        const char *name;
        QString file;
    };
    std::vector<Case> cases = {{"fax image", fax}};
    const QString bigEndian = path(QStringLiteral("big-endian.tif"));
    ASSERT_TRUE(writeTiff(bigEndian, pages, {COMPRESSION_CCITTFAX4, true, false, false, 64}));
    cases.push_back({"big-endian, strips of 64 rows", bigEndian});
    const QString bigTiff = path(QStringLiteral("bigtiff.tif"));
    ASSERT_TRUE(writeTiff(bigTiff, pages, {COMPRESSION_CCITTFAX3, false, true}));
    cases.push_back({"BigTIFF", bigTiff});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CountTiffPages(c.file), 3);
        const std::vector<FaxPage> source = readFax(c.file);
        ASSERT_EQ(source.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            const QString page = path(QStringLiteral("page%1.tif").arg(k));
            ExtractTiffPage(c.file, page, k);
            EXPECT_EQ(CountTiffPages(page), 1);
            EXPECT_EQ(readFile(page).left(4), readFile(c.file).left(4)); // byte order and form
            const std::vector<FaxPage> extracted = readFax(page);
            ASSERT_EQ(extracted.size(), 1u);
            EXPECT_EQ(extracted[0].rawStrips, source[size_t(k)].rawStrips);
            EXPECT_EQ(extracted[0].compression, source[size_t(k)].compression);
            EXPECT_EQ(extracted[0].group3Options, source[size_t(k)].group3Options);
            EXPECT_EQ(extracted[0].xDpi, source[size_t(k)].xDpi);
            EXPECT_EQ(extracted[0].picture.pixels, pages[size_t(k)].pixels);
        }
    }
}

TEST_F(TiffPagesTest, FailuresNameTheFileAndTheReason)
{
    const QString fax = path(QStringLiteral("fax.tif"));
    ASSERT_TRUE(writeTiff(fax, {Picture::bilevel(1728, 10), Picture::bilevel(1728, 10)}));
    const QString text = path(QStringLiteral("notes.tif"));
    writeFile(text, "not a TIFF at all");
    QByteArray outside = readFile(fax);
    qToLittleEndian<quint32>(quint32(outside.size() + 100), outside.data() + 4);
    const QString broken = path(QStringLiteral("broken.tif"));
    writeFile(broken, outside);
    const QString missing = path(QStringLiteral("missing.tif"));

    auto message = [](auto &&call) {
        try {
            call();
        } catch (const VelquinError &error) {
            return error.Message();
        }
        return QStringLiteral("no error");
    };
    struct Case
    {
        QString file;
        const char *reason;
    };
    for (const Case &c : {Case{missing, "Cannot open"}, Case{text, "not a TIFF"},
                          Case{broken, "outside the file"}, Case{path(), "directory"}}) {
        const QString counted = message([&] { CountTiffPages(c.file); });
        EXPECT_TRUE(counted.contains(c.file) && counted.contains(QLatin1String(c.reason)))
            << counted.toStdString();
        const QString extracted =
            message([&] { ExtractTiffPage(c.file, path(QStringLiteral("page.tif")), 0); });
        EXPECT_TRUE(extracted.contains(c.file) && extracted.contains(QLatin1String(c.reason)))
            << extracted.toStdString();
    }
    for (const int page : {2, -1}) {
        const QString noPage =
            message([&] { ExtractTiffPage(fax, path(QStringLiteral("page.tif")), page); });
        EXPECT_TRUE(noPage.contains(fax) && noPage.contains(QLatin1String("has no page")))
            << noPage.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("page.tif"))));
    const QString unwritable =
        message([&] { ExtractTiffPage(fax, path(QStringLiteral("no/folder/page.tif")), 0); });
    EXPECT_TRUE(unwritable.contains(QLatin1String("Cannot write"))) << unwritable.toStdString();
}

TEST_F(TiffPagesTest, ChainLoopingBackEndsThere)
{
    const QString fax = path(QStringLiteral("fax.tif"));
    ASSERT_TRUE(writeTiff(fax, {Picture::bilevel(64, 4), Picture::bilevel(64, 4)},
                          {COMPRESSION_NONE}));
    QByteArray bytes = readFile(fax);
    const quint32 first = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const quint16 entries = qFromLittleEndian<quint16>(bytes.constData() + first);
    const quint32 second = qFromLittleEndian<quint32>(bytes.constData() + first + 2 + 12 * entries);
    const quint16 entries2 = qFromLittleEndian<quint16>(bytes.constData() + second);
    qToLittleEndian<quint32>(first, bytes.data() + second + 2 + 12 * entries2);
    writeFile(fax, bytes);
    EXPECT_EQ(CountTiffPages(fax), 2);
}
