#include "common/velquinerror.h"
#include "imaging/coverpage.h"
#include "testsupport.h"

#include <QDir>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

using TestSupport::writeFile;

namespace {

// The white box behind each text shows on a black background exactly where the text went.
const QRgb Black = qRgb(0, 0, 0);
const QRgb White = qRgb(255, 255, 255);

} // namespace

class CoverPageTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir(path()).mkpath(QStringLiteral("dib"));
        QDir(path()).mkpath(QStringLiteral("ini"));
    }

    QString programDir() const { return path() + u'/'; }

    void background(const QString &name, QSize size, QColor colour = Qt::black)
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(path(u"dib/" + name + u".bmp"), "BMP"));
    }
    void layout(const QString &name, const QByteArray &text)
    {
        writeFile(path(u"ini/" + name + u".ini"), text);
    }
    QImage compose(int kind, const TCoverPageFields &fields = {})
    {
        return ComposeCoverPage(programDir(), kind, fields).convertToFormat(QImage::Format_RGB32);
    }
    static int blackIn(const QImage &image, const QRect &area)
    {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += image.pixel(x, y) == Black;
        return count;
    }
};

TEST_F(CoverPageTest, EachKindDrawsOnItsOwnBackgroundWithItsOwnLayout)
{
    background(QStringLiteral("General"), {1728, 2150}, Qt::black);
    background(QStringLiteral("Urgent"), {1728, 2150}, Qt::blue);
    background(QStringLiteral("Conf"), {1728, 2150}, Qt::green);
    layout(QStringLiteral("General"), "[Coord]\r\nTo=100,500\r\n");
    layout(QStringLiteral("Urgent"), "[Coord]\r\nTo=300,500\r\n");
    layout(QStringLiteral("Conf"), "[Coord]\r\nTo=500,500\r\n");
    TCoverPageFields fields;
    fields.To = QStringLiteral("Anna");

    const struct
    {
        int kind;
        QColor colour;
        int toX;
    } cases[] = {{0, Qt::black, 100}, {1, Qt::black, 100}, {2, Qt::blue, 300},
                 {3, Qt::green, 500}, {4, Qt::black, 100}, {-1, Qt::black, 100}};
    for (const auto &c : cases) {
        const QImage page = compose(c.kind, fields);
        EXPECT_EQ(page.pixel(1700, 2100), c.colour.rgb()) << c.kind;
        EXPECT_EQ(page.pixel(c.toX + 1, 501), White) << c.kind;
        for (const int otherX : {100, 300, 500}) {
            if (otherX != c.toX) {
                EXPECT_EQ(page.pixel(otherX + 1, 501), c.colour.rgb()) << c.kind << otherX;
            }
        }
    }
}

TEST_F(CoverPageTest, APositionIsXCommaYAndALoneNumberIsY)
{
    const struct
    {
        const char *text;
        QPoint point;
    } cases[] = {{"120,340", {120, 340}}, {"340", {0, 340}}, {"", {0, 0}},
                 {"a,5", {0, 5}},         {"12,x", {12, 0}}, {" 7 , 8 ", {7, 8}},
                 {"1,2,3", {1, 0}},       {"-4,9", {-4, 9}}, {"99999999999,3", {0, 3}}};
    for (const auto &c : cases)
        EXPECT_EQ(CoverPage::ReadCoord(QString::fromLatin1(c.text)), c.point) << c.text;

    background(QStringLiteral("General"), {1728, 2150});
    layout(QStringLiteral("General"), "[Coord]\r\nSubject=120,340\r\nTo=340\r\n");
    TCoverPageFields fields;
    fields.Subject = QStringLiteral("Quarterly figures");
    fields.To = QStringLiteral("Anna");
    const QImage page = compose(1, fields);
    // The box's top-left corner is the position; left of it and above it the background shows.
    EXPECT_EQ(page.pixel(121, 341), White);
    EXPECT_EQ(page.pixel(119, 341), Black);
    EXPECT_EQ(page.pixel(121, 339), Black);
    EXPECT_EQ(page.pixel(1, 341), White);
    EXPECT_EQ(page.pixel(1, 339), Black);
}

TEST_F(CoverPageTest, NoteLinesKeepAFixedPitchAndTheClosingBlankLineIsAnEmptyBox)
{
    background(QStringLiteral("General"), {1728, 2150});
    layout(QStringLiteral("General"),
           "[Coord]\r\nBodyText=100,900\r\n[BodyFont]\r\nName=DejaVu Sans\r\nSize=10\r\n");
    TCoverPageFields fields;
    // Words without tall letters leave the top rows of their boxes white.
    fields.BodyText = {QStringLiteral("once"), QStringLiteral("more"), QStringLiteral("soon"),
                       QStringLiteral("    ")};
    const QImage page = compose(1, fields);
    for (const int y : {900, 943, 986, 1029}) {
        EXPECT_EQ(page.pixel(101, y + 1), White) << y;
        EXPECT_EQ(page.pixel(101, y - 1), Black) << y;
    }
    for (const int y : {900, 943, 986})
        EXPECT_GT(blackIn(page, QRect(100, y, 40, 15)), 0) << y;
    // Four blanks: a white box with no glyph in it, and no line after it.
    EXPECT_EQ(blackIn(page, QRect(100, 1029, 8, 14)), 0);
    EXPECT_EQ(page.pixel(101, 1073), Black);
}

TEST_F(CoverPageTest, ALongNoteIsCutAtTheFootOfAPageThatStays2150High)
{
    background(QStringLiteral("General"), {1728, 2150});
    layout(QStringLiteral("General"), "[Coord]\r\nBodyText=100,900\r\n");
    TCoverPageFields fields;
    for (int i = 0; i < 500; ++i)
        fields.BodyText.append(QStringLiteral("line %1").arg(i));
    const QImage page = compose(1, fields);
    EXPECT_EQ(page.size(), QSize(1728, 2150));
    // Line 29 starts at 900 + 29 * 43 = 2147, the last one that shows.
    EXPECT_EQ(page.pixel(101, 2148), White);
}

TEST_F(CoverPageTest, ABackgroundOfAnotherSizeIsCutOrExtendedAtItsRightAndBottom)
{
    layout(QStringLiteral("General"), "[Coord]\r\nTo=10,10\r\n");
    background(QStringLiteral("General"), {100, 100});
    QImage page = compose(1);
    EXPECT_EQ(page.size(), QSize(1728, 2150));
    EXPECT_EQ(page.pixel(50, 90), Black);
    EXPECT_EQ(page.pixel(1000, 1000), White);

    // A little larger than the page, black where the page is and white beyond: cut, not scaled.
    QImage big(1800, 2200, QImage::Format_Mono);
    big.setColorTable({White, Black});
    big.fill(0);
    for (int y = 0; y < 2150; ++y)
        for (int x = 0; x < 1728; ++x)
            big.setPixel(x, y, 1);
    ASSERT_TRUE(big.save(path(QStringLiteral("dib/General.bmp")), "BMP"));
    page = compose(1);
    EXPECT_EQ(page.size(), QSize(1728, 2150));
    EXPECT_EQ(page.pixel(1727, 2149), Black);
}

TEST_F(CoverPageTest, AMissingLayoutPutsEveryTextAtTheTopLeftInTheDefaultFont)
{
    background(QStringLiteral("General"), {1728, 2150});
    TCoverPageFields fields;
    fields.CompanyLine = QStringLiteral("velquin.example");
    const QImage page = compose(1, fields);
    EXPECT_EQ(page.size(), QSize(1728, 2150));
    EXPECT_EQ(page.pixel(1, 1), White);
    EXPECT_EQ(page.pixel(1000, 1000), Black);
}

TEST_F(CoverPageTest, ABackgroundThatCannotBeReadStopsTheCoverNamingTheFile)
{
    layout(QStringLiteral("Conf"), "[Coord]\r\nTo=10,10\r\n");
    const auto failure = [&] {
        try {
            compose(3);
        } catch (const VelquinError &error) {
            return error.Message();
        }
        return QString();
    };
    EXPECT_TRUE(failure().contains(QStringLiteral("dib/Conf.bmp"))) << failure().toStdString();

    writeFile(path(QStringLiteral("dib/Conf.bmp")), "BM not a picture");
    EXPECT_TRUE(failure().contains(QStringLiteral("dib/Conf.bmp"))) << failure().toStdString();

    // A header that claims a huge picture is refused without taking its memory.
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::black);
    small.save(path(QStringLiteral("dib/Conf.bmp")), "BMP");
    QByteArray header = TestSupport::readFile(path(QStringLiteral("dib/Conf.bmp")));
    ASSERT_GT(header.size(), 26);
    qToLittleEndian<qint32>(100000, header.data() + 18);
    qToLittleEndian<qint32>(100000, header.data() + 22);
    writeFile(path(QStringLiteral("dib/Conf.bmp")), header);
    EXPECT_TRUE(failure().contains(QStringLiteral("dib/Conf.bmp"))) << failure().toStdString();
}
