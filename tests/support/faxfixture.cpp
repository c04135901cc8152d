/*
 * Builds test pictures in memory, writes them as TIFF pages with libtiff, and decodes fax TIFFs
 * back into pixels, tags and raw strips. writeTiff picks the file mode from TiffOptions, and
 * writePages writes one directory per Picture. tiffBytes and readFax(QByteArray) go through a
 * temporary file because these libtiff calls take a path. readPages walks every directory of a
 * file. projected and countBlack compute the expected results that tests compare the decoded
 * output against.
 */
#include "faxfixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace FaxFixture {

Picture Picture::bilevel(int width, int height)
{
    // A new bilevel page is all white (0). The size_t product keeps large pages from overflowing
    // int.
    return {Kind::Bilevel, width, height, std::vector<uint8_t>(size_t(width) * height, 0)};
}

Picture Picture::grey(int width, int height, uint8_t fill)
{
    return {Kind::Grey, width, height, std::vector<uint8_t>(size_t(width) * height, fill)};
}

Picture Picture::colour(int width, int height)
{
    // Every channel starts at 255, so the page is white.
    return {Kind::Colour, width, height, std::vector<uint8_t>(size_t(width) * height * 3, 255)};
}

Picture Picture::faxPage(int height)
{
    Picture page = bilevel(1728, height);
    page.dpi = 204;
    page.yDpi = 196;
    return page;
}

// A fixed mt19937 seed makes the draws repeat from run to run.
void Picture::scatter(unsigned seed, int percent)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> hundred(0, 99);
    std::uniform_int_distribution<int> length(1, 12);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A pixel starts a run with a chance of percent in 100; for example, percent 5 starts
            // one at about 5 of every 100 pixels looked at.
            if (hundred(random) >= percent)
                continue;
            const int run = length(random);
            // The inner loop advances x past the run, and the outer ++x then skips one more pixel,
            // so the pixel just after a run never starts another run.
            for (int k = 0; k < run && x < width; ++k, ++x)
                setBlack(x, y);
        }
    }
}

namespace {

bool writePages(TIFF *tif, const std::vector<Picture> &pages, const TiffOptions &options)
{
    for (const Picture &page : pages) {
        const bool bilevel = page.kind == Picture::Kind::Bilevel;
        const uint16_t samples = page.kind == Picture::Kind::Colour ? 3 : 1;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bilevel ? 1 : 8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Grey and colour pages asked for CCITT G3 or G4 are stored with LZW instead; other
        // compressions are used as given.
        const uint16_t compression = bilevel ? options.compression
                                             : (options.compression == COMPRESSION_CCITTFAX4 ||
                                                        options.compression == COMPRESSION_CCITTFAX3
                                                    ? uint16_t(COMPRESSION_LZW)
                                                    : options.compression);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        uint16_t photometric = PHOTOMETRIC_MINISBLACK;
        if (bilevel)
            photometric = options.minIsBlack ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
        else if (samples == 3)
            photometric = PHOTOMETRIC_RGB;
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        // A rowsPerStrip of 0 puts the whole page in one strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                     options.rowsPerStrip ? options.rowsPerStrip : uint32_t(page.height));
        if (page.dpi > 0) {
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, page.dpi);
            // A yDpi of 0 records the same resolution down as across.
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, page.yDpi > 0 ? page.yDpi : page.dpi);
        }
        // This is read after the tags are set, because the size depends on them; a 1728-pixel
        // bilevel row is 216 bytes.
        const tmsize_t rowBytes = TIFFScanlineSize(tif);
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        for (int y = 0; y < page.height; ++y) {
            if (bilevel) {
                std::fill(row.begin(), row.end(), 0);
                for (int x = 0; x < page.width; ++x) {
                    // A bit is set when the pixel differs from minIsBlack. For min-is-white
                    // storage a black pixel becomes 1, and for min-is-black a white pixel does.
                    // Bits run from the high bit first, so x = 9 sets 0x40 in byte 1.
                    if (page.black(x, y) != options.minIsBlack)
                        row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
                }
            } else {
                const size_t bytes = size_t(page.width) * samples;
                // Grey and colour rows are copied byte for byte from the pixel buffer.
                std::copy_n(page.pixels.begin() + ptrdiff_t(size_t(y) * bytes), bytes, row.begin());
            }
            // A negative result means libtiff failed to write, so the write stops there.
            if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0)
                return false;
        }
        // Each written directory becomes one page of the file.
        if (!TIFFWriteDirectory(tif))
            return false;
    }
    return true;
}

std::vector<FaxPage> readPages(TIFF *tif)
{
    std::vector<FaxPage> pages;
    do {
        FaxPage page;
        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        // The Defaulted reads fill in libtiff defaults for missing tags; photometric has no
        // default, so it stays 0 when absent.
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric);
        if (page.compression == COMPRESSION_CCITTFAX3)
            TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &page.group3Options);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xDpi);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.yDpi);
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &page.resolutionUnit);
        for (tstrile_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
            // The coded strips are kept as stored, so tests can inspect the codec's bytes.
            QByteArray raw(qsizetype(TIFFRawStripSize(tif, s)), '\0');
            TIFFReadRawStrip(tif, s, raw.data(), raw.size());
            page.rawStrips.push_back(raw);
        }
        // Pages that are not 1-bit single-sample keep this all-white picture.
        page.picture = Picture::bilevel(int(width), int(height));
        if (page.bitsPerSample == 1 && page.samplesPerPixel == 1) {
            std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
            // Only min-is-black storage uses 1 for white; any other photometric value is read as
            // min-is-white.
            const bool whiteIsOne = page.photometric == PHOTOMETRIC_MINISBLACK;
            for (uint32_t y = 0; y < height; ++y) {
                if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
                    ADD_FAILURE() << "cannot decode row " << y;
                    // A decoding failure drops the pages already read as well.
                    return {};
                }
                for (uint32_t x = 0; x < width; ++x) {
                    if (bool(row[x / 8] & (0x80 >> (x % 8))) != whiteIsOne)
                        page.picture.setBlack(int(x), int(y));
                }
            }
        }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tif));
    return pages;
}

} // namespace

bool writeTiff(const QString &path, const std::vector<Picture> &pages, const TiffOptions &options)
{
    // The mode is "w" plus the byte order, "b" or "l", plus "8" for BigTIFF; for example,
    // big-endian BigTIFF gives "wb8".
    QByteArray mode = "w";
    mode += options.bigEndian ? "b" : "l";
    if (options.bigTiff)
        mode += "8";
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), mode.constData());
    if (!tif)
        return false;
    const bool ok = writePages(tif, pages, options);
    // The file is closed even after a failed write.
    TIFFClose(tif);
    return ok;
}

QByteArray tiffBytes(const std::vector<Picture> &pages, const TiffOptions &options)
{
    // The file is destroyed before the directory, so it is closed before the directory is removed
    // on return.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.tif"));
    // A failed write is recorded as a test failure, and whatever bytes exist are still returned.
    EXPECT_TRUE(writeTiff(path, pages, options));
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

std::vector<FaxPage> readFax(const QString &path)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) {
        ADD_FAILURE() << "not a readable TIFF: " << path.toStdString();
        return {};
    }
    std::vector<FaxPage> pages = readPages(tif);
    TIFFClose(tif);
    return pages;
}

std::vector<FaxPage> readFax(const QByteArray &bytes)
{
    // Writes the bytes to a temporary file because readFax reads from a path.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fax.tif"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    return readFax(path);
}

// Target row y covers source rows from y·sh/height up to ceil((y+1)·sh/height). For example, 3
// source rows mapped onto 2 give rows 0–1 and rows 1–2, so row 1 counts for both. The 64-bit
// arithmetic keeps the products from overflowing.
Picture projected(const Picture &source, int width, int height)
{
    Picture target = Picture::bilevel(width, height);
    const int64_t sw = source.width;
    const int64_t sh = source.height;
    for (int y = 0; y < height; ++y) {
        const int64_t r0 = y * sh / height;
        const int64_t r1 = ((y + 1) * sh + height - 1) / height;
        for (int x = 0; x < width; ++x) {
            const int64_t c0 = x * sw / width;
            const int64_t c1 = ((x + 1) * sw + width - 1) / width;
            bool black = false;
            // The scan stops at the first black source pixel.
            for (int64_t r = r0; r < r1 && !black; ++r) {
                for (int64_t c = c0; c < c1 && !black; ++c)
                    black = source.black(int(c), int(r));
            }
            if (black)
                target.setBlack(x, y);
        }
    }
    return target;
}

// Counts over the half-open rectangle from x0 to x1 and from y0 to y1.
int countBlack(const Picture &picture, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            count += picture.black(x, y) ? 1 : 0;
    }
    return count;
}

} // namespace FaxFixture
