#include "common/velquinerror.h"
#include "imaging/coverpage.h"
#include "testsupport.h"

#include <QDir>
#include <QImage>
#include <QtEndian>

#include <utility>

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
    QImage compose(int kind, const CoverPageFields &fields = {})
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
    CoverPageFields fields;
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
        EXPECT_EQ(CoverPage::readCoord(QString::fromLatin1(c.text)), c.point) << c.text;

    background(QStringLiteral("General"), {1728, 2150});
    layout(QStringLiteral("General"), "[Coord]\r\nSubject=120,340\r\nTo=340\r\n");
    CoverPageFields fields;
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
    CoverPageFields fields;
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

// The note stops at the bottom of its area: the end the layout gives, else the company line,
// else the foot of the page. A line is drawn only when its whole pitch fits, and the note
// dialog is told the same count.
TEST_F(CoverPageTest, ALongNoteStopsAtTheBottomOfItsArea)
{
    background(QStringLiteral("General"), {1728, 2150});
    CoverPageFields fields;
    for (int i = 0; i < 500; ++i)
        fields.BodyText.append(QStringLiteral("line %1").arg(i));
    fields.CompanyLine = QStringLiteral("velquin.example");
    const struct
    {
        const char *layout;
        int lines;    // that fit: the last one starts at 900 + 43 * (lines - 1)
        int companyY; // where the company line goes, or -1
    } cases[] = {
        {"BodyText=100,900\r\n", 29, -1},
        {"BodyText=100,900\r\nCompanyLine=100,1200\r\n", 6, 1200},
        {"BodyText=100,900\r\nBodyTextEnd=100,1100\r\nCompanyLine=100,1200\r\n", 4, 1200},
        // An end or company line above the note does not end it.
        {"BodyText=100,900\r\nBodyTextEnd=100,500\r\nCompanyLine=100,1200\r\n", 6, 1200},
        {"BodyText=100,900\r\nCompanyLine=100,20\r\n", 29, 20},
        {"BodyText=100,900\r\nCompanyLine=100,930\r\n", 0, 930},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        layout(QStringLiteral("General"), QByteArray("[Coord]\r\n") + c.layout);
        EXPECT_EQ(CoverPage::noteLinesThatFit(programDir(), 1), c.lines);
        const QImage page = compose(1, fields);
        EXPECT_EQ(page.size(), QSize(1728, 2150));
        if (c.lines > 0) {
            EXPECT_EQ(page.pixel(101, 900 + 43 * (c.lines - 1) + 1), White);
        }
        const int next = 900 + 43 * c.lines;
        if (next + 1 < 2150 && next != c.companyY) {
            EXPECT_EQ(page.pixel(101, next + 1), Black) << next;
        }
        if (c.companyY >= 0) {
            EXPECT_EQ(page.pixel(101, c.companyY + 1), White);
        }
    }

    // A font taller than the pitch is cut at the area's bottom, never drawn below it.
    layout(QStringLiteral("General"), "[Coord]\r\nBodyText=100,900\r\nBodyTextEnd=100,1100\r\n"
                                      "[BodyFont]\r\nSize=60\r\n");
    const QImage page = compose(1, fields);
    EXPECT_EQ(page.pixel(101, 1099), White);
    EXPECT_EQ(blackIn(page, QRect(0, 1100, 1728, 60)), 1728 * 60);
}

TEST_F(CoverPageTest, ControlCharactersAreLeftOutAndATabIsABlank)
{
    background(QStringLiteral("General"), {1728, 2150});
    layout(QStringLiteral("General"),
           "[Coord]\r\nBodyText=100,900\r\nSubject=100,300\r\n[BodyFont]\r\nSize=12\r\n");
    const auto drawn = [&](const QString &line, const QString &subject) {
        CoverPageFields fields;
        fields.BodyText = {line};
        fields.Subject = subject;
        const QImage page = compose(1, fields);
        return std::pair(page.copy(0, 900, 1728, 43), page.copy(0, 300, 1728, 43));
    };
    const auto plain = drawn(QStringLiteral("ab cd"), QStringLiteral("ab"));
    EXPECT_EQ(
        drawn(QStringLiteral("a\u0001b\u001b\u007f \u0085cd\u0000"), QStringLiteral("a\rb\n")),
        plain);
    EXPECT_EQ(drawn(QStringLiteral("ab\tcd"), QStringLiteral("\u0007ab")), plain);
    EXPECT_NE(drawn(QStringLiteral("abcd"), QStringLiteral("ab")), plain);
}

// A position far off the page is held at its edge: nothing is drawn there, and the white box of
// its text does not wrap around over the background.
TEST_F(CoverPageTest, APositionOffThePageIsHeldAtItsEdge)
{
    background(QStringLiteral("General"), {1728, 2150});
    CoverPageFields fields;
    fields.To = QStringLiteral("Anna");
    fields.From = QStringLiteral("Martin");
    fields.Subject = QStringLiteral("Figures");
    fields.BodyText = {QStringLiteral("note")};
    layout(QStringLiteral("General"),
           "[Coord]\r\nTo=2147483647,2147483647\r\nFrom=-2147483648,-2147483648\r\n"
           "BodyText=2147483647,100\r\nDate=100,2147483647\r\nTime=2147483647,100\r\n"
           "Subject=400,500\r\nNrOfPages=400,700\r\nToFax=400,800\r\nFromFax=400,900\r\n"
           "Company=400,1000\r\nFromEmail=400,1100\r\nCompanyLine=400,1200\r\n");
    const QImage page = compose(1, fields);
    EXPECT_EQ(page.pixel(401, 501), White); // the subject, where the layout puts it
    // Martin's box sits at the top-left corner; everything else of the background stays.
    const int white = 1728 * 2150 - blackIn(page, page.rect());
    EXPECT_LT(white, 1728 * 2150 / 10) << white;
    EXPECT_EQ(page.pixel(1000, 1500), Black);
    EXPECT_EQ(page.pixel(1727, 2149), Black);
    EXPECT_EQ(page.pixel(1, 1), White);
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
    CoverPageFields fields;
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
            return error.message();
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

// A bitmap whose pixels stop early would be read with black in place of the missing rows: it is
// refused, as a bitmap cut at any other place is.
TEST_F(CoverPageTest, ABitmapCutShortIsRefused)
{
    layout(QStringLiteral("General"), "[Coord]\r\nTo=10,10\r\n");
    const QString file = path(QStringLiteral("dib/General.bmp"));
    const auto failure = [&] {
        try {
            compose(1);
        } catch (const VelquinError &error) {
            return error.message();
        }
        return QString();
    };
    const auto bitmap = [&](QImage::Format format) {
        QImage picture(1728, 2150, format);
        picture.fill(Qt::white);
        picture.setPixel(1000, 1000, 0);
        EXPECT_TRUE(picture.save(file, "BMP"));
        return TestSupport::readFile(file);
    };
    const QByteArray mono = bitmap(QImage::Format_Mono);
    const QByteArray colour = bitmap(QImage::Format_RGB32);
    QByteArray topDown = colour;
    qToLittleEndian<qint32>(-2150, topDown.data() + 22);

    const struct
    {
        const char *what;
        QByteArray bytes;
        bool whole;
    } cases[] = {
        {"a whole black-and-white bitmap", mono, true},
        {"a whole colour bitmap", colour, true},
        {"a whole top-down bitmap", topDown, true},
        {"two thirds of a black-and-white bitmap", mono.left(mono.size() * 2 / 3), false},
        {"a colour bitmap one byte short", colour.chopped(1), false},
        {"a top-down bitmap cut in half", topDown.left(topDown.size() / 2), false},
        {"a bitmap without its pixels", mono.left(62), false},
        {"a bitmap cut in its header", mono.left(30), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file, c.bytes);
        const QString error = failure();
        if (c.whole) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(compose(1).pixel(1000, 1000), QImage::fromData(c.bytes).pixel(1000, 1000));
        } else {
            EXPECT_TRUE(error.contains(QStringLiteral("dib/General.bmp"))) << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("cut short"))) << error.toStdString();
        }
    }
}

// Names in other scripts are drawn with their own glyphs from the installed fonts: two different
// names of one script and length differ on the page, which they would not as rows of empty boxes,
// and each differs from a row of boxes for characters no font has.
TEST_F(CoverPageTest, NamesInEveryScriptAreDrawnWithRealGlyphs)
{
    background(QStringLiteral("General"), {1728, 2150});
    layout(QStringLiteral("General"), "[Coord]\r\nTo=100,300\r\n[FieldsFont]\r\nSize=24\r\n");
    const auto nameArea = [&](const QString &name) {
        CoverPageFields fields;
        fields.To = name;
        return compose(1, fields).copy(100, 300, 1000, 60);
    };
    const std::pair<const char *, const char *> pairs[] = {
        {"王小明", "李大伟"},
        {"山田はなこ", "鈴木たろう"},
        {"김민준", "이서연"},
        {"محمد", "ريما"},
        {"דוד", "רחל"},
        {"Дмитрий", "Наталья"},
        {"Αλέξανδρος", "Κωνσταντής"},
    };
    for (const auto &[first, second] : pairs) {
        const QString a = QString::fromUtf8(first);
        const QString b = QString::fromUtf8(second);
        SCOPED_TRACE(a.toStdString());
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(CharactersWithoutGlyph(a + b).isEmpty());
        const QImage drawnA = nameArea(a);
        const QImage drawnB = nameArea(b);
        const QImage boxes = nameArea(QString(a.size(), QChar(0x0378)));
        EXPECT_NE(drawnA, drawnB);
        EXPECT_NE(drawnA, boxes);
        EXPECT_NE(drawnB, boxes);
        EXPECT_GT(blackIn(drawnA, drawnA.rect()), 0);
    }
}

// Hebrew reads from right to left: in "אב" (alef, then bet) the bet is the leftmost letter, where
// a bet alone is drawn, and a text that starts in Hebrew is a right-to-left line, so the Latin
// name after it stands at its left end.
TEST_F(CoverPageTest, RightToLeftTextIsDrawnFromRightToLeft)
{
    background(QStringLiteral("General"), {1728, 2150});
    layout(QStringLiteral("General"), "[Coord]\r\nTo=100,300\r\n[FieldsFont]\r\nSize=24\r\n");
    const auto page = [&](const QString &name) {
        CoverPageFields fields;
        fields.To = name;
        return compose(1, fields);
    };
    // The leftmost part of the page's name as wide as the white box of text alone, which is its
    // advance.
    const auto leftEnd = [&](const QString &text) {
        const QImage alone = page(text);
        int width = 0;
        while (alone.pixel(100 + width, 300) == White)
            ++width;
        const QRect area(100, 300, width, 40);
        EXPECT_GT(width, 5);
        EXPECT_GT(blackIn(alone, area), 0);
        return std::pair(area, alone.copy(area));
    };
    const auto [betArea, bet] = leftEnd(QStringLiteral("\u05D1"));
    EXPECT_EQ(page(QStringLiteral("\u05D0\u05D1")).copy(betArea), bet);
    EXPECT_NE(page(QStringLiteral("\u05D0")).copy(betArea), bet);

    const auto [annArea, ann] = leftEnd(QStringLiteral("Ann"));
    EXPECT_EQ(page(QStringLiteral("\u05D0\u05D1 Ann")).copy(annArea), ann);
    // A line that starts in Latin letters stays left to right.
    EXPECT_EQ(page(QStringLiteral("Ann \u05D0\u05D1")).copy(annArea), ann);
}

// Characters no installed font has are named, each once; what the cover leaves out or draws as
// nothing is not. Each text of the cover is looked at under its own name.
TEST_F(CoverPageTest, CharactersNoFontHasAreNamedPerText)
{
    EXPECT_EQ(CharactersWithoutGlyph(QStringLiteral("Ann 王 \u0378x\U0010FFFD\u0378")),
              (QList<char32_t>{0x0378, 0x10FFFD}));
    EXPECT_TRUE(CharactersWithoutGlyph(QStringLiteral("a\u200Db\u0001\t\u00A0\u200F")).isEmpty());

    CoverPageFields fields;
    fields.To = QStringLiteral("Anna \U0010FFFD");
    fields.From = QStringLiteral("Дмитрий");
    fields.Subject = QStringLiteral("見積もり");
    fields.BodyText = {QStringLiteral("fine"), QStringLiteral("\u0378")};
    const QList<CoverTextGap> gaps = CoverPageGaps(fields);
    ASSERT_EQ(gaps.size(), 2);
    EXPECT_EQ(gaps[0].field, QStringLiteral("the recipient's name"));
    EXPECT_EQ(gaps[0].characters, QList<char32_t>{0x10FFFD});
    EXPECT_EQ(gaps[1].field, QStringLiteral("the note"));
    EXPECT_EQ(gaps[1].characters, QList<char32_t>{0x0378});
}
