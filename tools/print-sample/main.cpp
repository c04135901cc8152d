// velquin-print-sample: does what a fax printer driver does for one printed document. It
// renders a few A4 pages of text at 200 dpi into a bilevel multi-page TIFF and writes the print
// job file that names it, so Velquin can be tried (and tested) without a printer driver.
//
//   velquin-print-sample FOLDER [PAGES]   prints the job file's path on standard output

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <QUuid>

#include <tiffio.h>

#include <cstdio>

namespace {

// Written into the TIFF's X and Y resolution tags, in dots per inch.
constexpr int Dpi = 200;
// 210 mm / 25.4 * 200 = 1653.5, rounded to 1654; the height is 297 mm, giving 2338.6, rounded to
// 2339.
constexpr int PageWidth = 1654; // A4 at 200 dpi
constexpr int PageHeight = 2339;

QImage renderPage(int page, int pages)
{
    // Grayscale8 stores one byte per pixel, which writePage reads directly as pixels[x]; grey
    // edges of antialiased text are thresholded there.
    QImage image(PageWidth, PageHeight, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(64);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(120, 140, PageWidth - 240, 100), Qt::AlignLeft,
                     QStringLiteral("Velquin sample fax"));
    painter.drawLine(120, 260, PageWidth - 120, 260);
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(34);
    painter.setFont(body);
    // The text includes the current date and time, so two runs never produce the same image.
    const QString text =
        QStringLiteral("Page %1 of %2, printed %3.\n\n"
                       "This document was printed into a TIFF file the way a fax printer driver "
                       "does, and handed to Velquin with a print job file. Velquin turns it "
                       "into a fax image (bilevel, CCITT Group 3, 1728 pixels wide) and opens "
                       "the Send Fax dialog.\n\n"
                       "Type a name and a fax number, then press Send. With the local fax "
                       "service the fax goes to 127.0.0.1 and is recorded in its folder.")
            .arg(page + 1)
            .arg(pages)
            .arg(QDateTime::currentDateTime().toString(Qt::ISODate));
    painter.drawText(QRect(120, 320, PageWidth - 240, 1200), Qt::TextWordWrap, text);
    painter.drawRect(120, 1600, PageWidth - 240, 500);
    painter.drawText(QRect(160, 1640, PageWidth - 320, 420), Qt::TextWordWrap,
                     QStringLiteral("A framed box, a thin rule and small print: "
                                    "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    return image;
}

// Writes one page as its own TIFF directory: tags first, then every scanline in order, then
// TIFFWriteDirectory. It expects a Grayscale8 image.
bool writePage(TIFF *tiff, const QImage &page)
{
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(page.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(page.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    // With MINISWHITE a set bit means black, matching the bits set for dark pixels below.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(Dpi));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(Dpi));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    // The whole page is one strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height()));
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
    // Row bytes are rounded up: (1654 + 7) / 8 = 207.
    std::vector<uint8_t> row(size_t(page.width() + 7) / 8);
    for (int y = 0; y < page.height(); ++y) {
        // Cleared on every row because dark pixels are only ORed in.
        std::fill(row.begin(), row.end(), 0);
        const uchar *pixels = page.constScanLine(y);
        for (int x = 0; x < page.width(); ++x) {
            // Bits are packed most significant first: x = 10 goes to byte 1 with mask 0x80 >> 2 =
            // 0x20.
            if (pixels[x] < 128)
                row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
        if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0)
            return false;
    }
    // Ends this page's directory, so the next page's TIFFSetField calls start a new one.
    return TIFFWriteDirectory(tiff) != 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QGuiApplication is constructed; QGuiApplication is needed for QPainter to
    // draw text, and offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fputs("usage: velquin-print-sample FOLDER [PAGES]\n", stderr);
        return 2;
    }
    const QString folder = QDir(args[1]).absolutePath();
    // An unparsable count becomes 0 through toInt and is rejected by the range check below.
    const int pages = args.size() == 3 ? args[2].toInt() : 3;
    if (pages < 1 || pages > 500 || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "velquin-print-sample: cannot print %s pages into %s\n",
                     qPrintable(args.value(2)), qPrintable(folder));
        return 1;
    }
    // Id128 gives 32 hex digits without braces; the TIFF and the job file share this name.
    const QString name = QUuid::createUuid().toString(QUuid::Id128);
    const QString tiffPath = folder + u'/' + name + u".tif";
    const QString jobPath = folder + u'/' + name + u".job";

    TIFF *tiff = TIFFOpen(QFile::encodeName(tiffPath).constData(), "w");
    bool ok = tiff != nullptr;
    // Stops at the first page that fails, but the TIFF is still closed.
    for (int page = 0; ok && page < pages; ++page)
        ok = writePage(tiff, renderPage(page, pages));
    if (tiff)
        TIFFClose(tiff);

    QFile job(jobPath);
    // The job file is attempted only when every page was written; its lines end in CRLF.
    ok = ok && job.open(QIODevice::WriteOnly) &&
         job.write("[TIFF]\r\nFile0=" + QFile::encodeName(tiffPath) + "\r\n") > 0;
    if (!ok) {
        std::fprintf(stderr, "velquin-print-sample: cannot write %s\n", qPrintable(jobPath));
        return 1;
    }
    // The job path is the only text on standard output, so a script can capture it.
    std::printf("%s\n", qPrintable(jobPath));
    return 0;
}
