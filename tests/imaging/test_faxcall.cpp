// Fax images sent through a real fax stack: each document of the table is made into a fax image
// as the client makes it (velquin-faxconv, velquin-print, the cover page), sent from one spandsp
// endpoint to another, and what arrived is compared with what was sent.
#include "faxcall.h"
#include "faxfixture.h"
#include "imaging/coverpage.h"
#include "imaging/imgconv.h"
#include "programrun.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>

#include <algorithm>
#include <functional>
#include <iostream>
#include <random>
#include <vector>

using namespace FaxFixture;
using TestSupport::writeFile;

namespace {

constexpr double A4Mm = 297;
constexpr double LetterMm = 279.4;
constexpr double LegalMm = 355.6;

// A page of text-like lines: runs of black in lines 12 rows high every 48 rows, within
// margins, so a page codes to what a page of text does. draw(x, y) makes a pixel black.
template <typename Draw> void drawText(int width, int height, unsigned seed, Draw draw)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> gap(4, 40);
    std::uniform_int_distribution<int> stroke(2, 10);
    const int pitch = height / 60;
    for (int top = height / 10; top + pitch / 4 < height * 9 / 10; top += pitch) {
        for (int x = width / 10; x < width * 9 / 10;) {
            const int run = stroke(random);
            const int from = top + stroke(random) % (pitch / 4);
            for (int y = from; y < top + pitch / 4; ++y) {
                for (int k = 0; k < run; ++k)
                    draw(x + k, y);
            }
            x += run + gap(random);
        }
    }
}

Picture textPicture(int width, int height, float dpi, unsigned seed)
{
    Picture page = Picture::bilevel(width, height);
    page.dpi = dpi;
    drawText(width, height, seed, [&](int x, int y) { page.setBlack(x, y); });
    return page;
}

// Grey text on white with a grey box; colour text under a tinted band.
Picture greyPicture(unsigned seed)
{
    Picture page = Picture::grey(2480, 3508);
    drawText(2480, 3508, seed, [&](int x, int y) { page.at(x, y) = 40; });
    for (int y = 200; y < 500; ++y) {
        for (int x = 300; x < 900; ++x)
            page.at(x, y) = 150;
    }
    return page;
}

Picture colourPicture(unsigned seed)
{
    Picture page = Picture::colour(2480, 3508);
    std::fill(page.pixels.begin(), page.pixels.end(), 255);
    auto paint = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t *p = &page.pixels[(size_t(y) * 2480 + size_t(x)) * 3];
        p[0] = r, p[1] = g, p[2] = b;
    };
    for (int y = 150; y < 300; ++y) {
        for (int x = 0; x < 2480; ++x)
            paint(x, y, 255, 220, 220);
    }
    drawText(2480, 3508, seed, [&](int x, int y) { paint(x, y, 20, 30, 140); });
    return page;
}

QImage textImage(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    drawText(width, height, seed, [&](int x, int y) { image.setPixel(x, y, qRgb(0, 0, 0)); });
    return image;
}

// The PNG's bytes without its pHYs chunk: a picture that records no resolution.
QByteArray withoutResolution(QByteArray png)
{
    const qsizetype at = png.indexOf("pHYs");
    if (at >= 4)
        png.remove(at - 4, 4 + 4 + 9 + 4); // length, type, data, CRC
    return png;
}

} // namespace

class FaxCallTest : public TestSupport::TempDirTest
{
protected:
    // One row of the table: how the fax image is made (its path), and each page's length on
    // paper.
    struct Document
    {
        const char *name;
        std::function<QString()> make;
        std::vector<double> pageMm;
    };

    // The fax image velquin-faxconv makes of the file at source.
    QString converted(const QString &source)
    {
        const QString fax = source + u".fax.tif";
        const TestSupport::ProgramRun run = TestSupport::runProgram(
            TestSupport::toolPath(QStringLiteral("velquin-faxconv")), {source, fax});
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        return fax;
    }

    QString tiff(const QString &name, const std::vector<Picture> &pages,
                 const TiffOptions &options = TiffOptions())
    {
        const QString file = path(name);
        EXPECT_TRUE(writeTiff(file, pages, options));
        return file;
    }

    QString picture(const QString &name, const QByteArray &bytes)
    {
        const QString file = path(name);
        writeFile(file, bytes);
        return file;
    }

    static QByteArray encoded(const QImage &image, const char *format)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format));
        return bytes;
    }

    // The fax image velquin-print makes of a PDF of text on the paper named (a4, letter,
    // legal), printed on that paper: Ghostscript draws the PDF at that paper's size, and the
    // print waits in the spool of a home of its own, no Velquin running.
    QString printed(const QString &paper)
    {
        const QString home = path(u"home-" + paper);
        QDir().mkpath(home);
        const QString pdf = path(paper + u".pdf");
        QByteArray program = "/Helvetica findfont 10 scalefont setfont\n";
        for (int line = 0; line < 60; ++line)
            program += "72 " + QByteArray::number(720 - line * 11) + " moveto (Line " +
                       QByteArray::number(line + 1) +
                       " of a page printed to the fax, at ten points.) show\n";
        program += "showpage\n";
        TestSupport::makePdf(program, pdf, paper);

        TestSupport::ProgramOptions options;
        options.environment.insert(QStringLiteral("HOME"), home);
        options.environment.insert(QStringLiteral("VELQUIN_INSTANCE_TAG"),
                                   QStringLiteral("faxcall-test"));
        options.timeoutMs = 120000;
        const TestSupport::ProgramRun print =
            TestSupport::runProgram(TestSupport::toolPath(QStringLiteral("velquin-print")),
                                    {QStringLiteral("--paper"), paper, pdf}, options);
        EXPECT_EQ(print.exitCode, 0) << print.err.constData();
        const QDir spool(home + u"/.local/share/velquin/spool");
        const QStringList faxes = spool.entryList({QStringLiteral("*.tif")}, QDir::Files);
        EXPECT_EQ(faxes.size(), 1);
        return faxes.isEmpty() ? QString() : spool.filePath(faxes.first());
    }

    // The cover page as a fax with one goes out: composed from the installed files, converted.
    QString cover()
    {
        const QString programDir = path(QStringLiteral("program"));
        const TestSupport::ProgramRun art =
            TestSupport::runProgram(TestSupport::toolPath(QStringLiteral("velquin-cover-art")),
                                    {QStringLiteral("files"), programDir});
        EXPECT_EQ(art.exitCode, 0) << art.err.constData();
        CoverPageFields fields;
        fields.To = QStringLiteral("Anna Lindqvist");
        fields.From = QStringLiteral("Martin Okafor");
        fields.Subject = QStringLiteral("Signed delivery contract");
        fields.NrOfPages = 3;
        fields.BodyText = {QStringLiteral("Here is the signed contract."),
                           QStringLiteral("Please countersign page 2 and fax it back.")};
        const QString fax = path(QStringLiteral("cover.tif"));
        writeFile(fax,
                  convertBytesToFax(CoverPageBmp(ComposeCoverPage(programDir + u'/', 1, fields))));
        return fax;
    }

    std::vector<Document> documents()
    {
        return {
            {"A4 at 300 dpi, G4",
             [this] { return converted(tiff(u"a4.tif"_qs, {textPicture(2480, 3508, 300, 1)})); },
             {A4Mm}},
            {"A4 at 300 dpi, grey",
             [this] {
                 return converted(tiff(u"grey.tif"_qs, {greyPicture(2)}, {COMPRESSION_LZW}));
             },
             {A4Mm}},
            {"A4 at 300 dpi, colour",
             [this] {
                 return converted(tiff(u"colour.tif"_qs, {colourPicture(3)}, {COMPRESSION_LZW}));
             },
             {A4Mm}},
            {"A4 BMP at 150 dpi",
             [this] {
                 QImage image = textImage(1240, 1754, 4);
                 image.setDotsPerMeterX(qRound(150 / 0.0254));
                 image.setDotsPerMeterY(qRound(150 / 0.0254));
                 return converted(picture(u"a4.bmp"_qs, encoded(image, "BMP")));
             },
             {A4Mm}},
            // No resolution: square pixels, the width spanning the fax line (1728 / 204 in).
            {"PNG without a resolution",
             [this] {
                 return converted(picture(
                     u"page.png"_qs, withoutResolution(encoded(textImage(1240, 1754, 5), "PNG"))));
             },
             {1754.0 / 1240 * 1728 / 204 * 25.4}},
            {"page 1 in the fax form, page 2 A4 at 300 dpi",
             [this] {
                 Picture fax = textPicture(1728, 2292, 204, 6);
                 fax.yDpi = 196;
                 return converted(tiff(u"mixed.tif"_qs, {fax, textPicture(2480, 3508, 300, 7)},
                                       {COMPRESSION_CCITTFAX3}));
             },
             {A4Mm, A4Mm}},
            {"in the fax form at fine resolution",
             [this] {
                 Picture fax = textPicture(1728, 2292, 204, 8);
                 fax.yDpi = 196;
                 return converted(tiff(u"fine.tif"_qs, {fax}, {COMPRESSION_CCITTFAX3}));
             },
             {A4Mm}},
            {"in the fax form at standard resolution",
             [this] {
                 Picture fax = textPicture(1728, 1146, 204, 9);
                 fax.yDpi = 98;
                 return converted(tiff(u"standard.tif"_qs, {fax}, {COMPRESSION_CCITTFAX3}));
             },
             {A4Mm}},
            // The cover's 2150 rows at 196 per inch are a Letter page.
            {"the cover page", [this] { return cover(); }, {LetterMm}},
            {"an A4 PDF printed", [this] { return printed(u"a4"_qs); }, {A4Mm}},
            {"a Letter PDF printed", [this] { return printed(u"letter"_qs); }, {LetterMm}},
            {"a Legal PDF printed", [this] { return printed(u"legal"_qs); }, {LegalMm}},
        };
    }
};

// What a page's length on paper is by the resolution its file records.
static double lengthMm(const FaxPage &page)
{
    const double perMm =
        page.resolutionUnit == RESUNIT_CENTIMETER ? page.yDpi / 10.0 : page.yDpi / 25.4;
    return perMm > 0 ? page.picture.height / perMm : 0;
}

TEST_F(FaxCallTest, EveryDocumentArrivesWholeAtItsPapersLength)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
        GTEST_SKIP() << "Ghostscript is not installed (scripts/deps test)";
    QElapsedTimer total;
    total.start();
    for (const Document &document : documents()) {
        SCOPED_TRACE(document.name);
        const QString sent = document.make();
        if (sent.isEmpty())
            continue; // making it failed the test already
        const QString received = path(QStringLiteral("received.tif"));
        QFile::remove(received);

        QElapsedTimer timer;
        timer.start();
        const FaxCall::Outcome call = FaxCall::send(sent, received);
        std::cout << document.name << ": " << call.audioSeconds << " s of audio in "
                  << timer.elapsed() << " ms\n";
        EXPECT_EQ(call.sendingCode, FaxCall::CompletedOk) << call.sendingText.toStdString();
        EXPECT_EQ(call.receivingCode, FaxCall::CompletedOk) << call.receivingText.toStdString();

        const std::vector<FaxPage> sentPages = readFax(sent);
        const std::vector<FaxPage> receivedPages = readFax(received);
        EXPECT_EQ(sentPages.size(), document.pageMm.size());
        EXPECT_EQ(call.pagesSent, int(sentPages.size()));
        EXPECT_EQ(call.pagesReceived, int(sentPages.size()));
        EXPECT_EQ(receivedPages.size(), sentPages.size());
        const size_t pages =
            std::min({sentPages.size(), receivedPages.size(), document.pageMm.size()});
        for (size_t i = 0; i < pages; ++i) {
            SCOPED_TRACE(testing::Message() << "page " << i + 1);
            const Picture &out = sentPages[i].picture;
            const Picture &in = receivedPages[i].picture;
            EXPECT_EQ(in.width, 1728);
            EXPECT_EQ(in.width, out.width);
            EXPECT_EQ(in.height, out.height);
            EXPECT_TRUE(in.pixels == out.pixels) << "the pixels differ";
            EXPECT_NEAR(lengthMm(receivedPages[i]), document.pageMm[i], document.pageMm[i] * 0.02)
                << in.height << " rows at " << receivedPages[i].yDpi;
        }
    }
    std::cout << "the table took " << total.elapsed() << " ms\n";
}
