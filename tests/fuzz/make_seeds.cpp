// Writes a small seed corpus for fuzz_imgconv into the folder given as argument: tiny TIFFs of
// every layout the reader handles, and a BMP.
#include <QDir>
#include <QImage>

#include <tiffio.h>

#include <cstdio>
#include <vector>

namespace {

// One TIFF to write: file name, TIFFOpen mode, first page's size, sample layout, compression, tile
// side and page count.
struct Seed
{
    const char *name;
    const char *mode;
    uint32_t width;
    uint32_t height;
    uint16_t bits;
    uint16_t samples;
    uint16_t photometric;
    uint16_t compression;
    uint32_t tile; // 0: strips
    int pages;
};

// Writes every page of the seed; returns false only when the file cannot be opened, and the
// results of the libtiff writes are not checked.
bool write(const QString &folder, const Seed &s)
{
    TIFF *tif = TIFFOpen(
        QDir(folder).filePath(QString::fromLatin1(s.name)).toLocal8Bit().constData(), s.mode);
    if (!tif)
        return false;
    for (int page = 0; page < s.pages; ++page) {
        // Each page is 13 pixels wider than the one before, so a two-page g3.tif has pages 120 and
        // 133 wide.
        const uint32_t width = s.width + uint32_t(page) * 13;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        if (s.photometric == PHOTOMETRIC_PALETTE) {
            // A grey ramp over all 2^bits entries: at 4 bits, 16 entries in steps of 65535/15 =
            // 4369, the same for red, green and blue.
            std::vector<uint16_t> map(size_t(1) << s.bits);
            for (size_t i = 0; i < map.size(); ++i)
                map[i] = uint16_t(i * 65535 / (map.size() - 1));
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
        }
        // Rounded up to whole bytes: 77 pixels at 1 bit make (77 + 7) / 8 = 10 bytes.
        const size_t rowBytes = (size_t(width) * s.bits * s.samples + 7) / 8;
        if (s.tile) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
            // TIFFTileSize reads the tile tags set just above, so it must come after them; every
            // tile gets the same bytes.
            std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)), 0x5A);
            for (ttile_t t = 0; t < TIFFNumberOfTiles(tif); ++t)
                TIFFWriteEncodedTile(tif, t, tile.data(), tmsize_t(tile.size()));
        } else {
            // Eight rows per strip, so a 24-row page has three strips.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8u);
            std::vector<uint8_t> row(rowBytes);
            for (uint32_t y = 0; y < s.height; ++y) {
                for (size_t i = 0; i < rowBytes; ++i)
                    row[i] = uint8_t((i * 7 + y * 3) % 5 == 0 ? 0xF0 : 0x00);
                TIFFWriteScanline(tif, row.data(), y, 0);
            }
        }
        // Closes this page's directory, so the next loop turn starts a new page.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Exit code 2 for wrong usage, 1 when a file cannot be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // Mode "wb" writes big-endian and "w8" writes BigTIFF.
    const Seed seeds[] = {
        {"g3.tif", "w", 120, 24, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, 0, 2},
        {"g4-be.tif", "wb", 100, 20, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 0, 2},
        {"rle.tif", "w", 80, 16, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTRLE, 0, 1},
        {"bits-black.tif", "w", 77, 16, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 0, 1},
        {"fax1728.tif", "w", 1728, 4, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, 0, 2},
        {"grey8.tif", "w", 90, 20, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 0, 1},
        {"grey4.tif", "w", 90, 20, 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 0, 1},
        {"grey16.tif", "w", 40, 10, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 0, 1},
        {"palette.tif", "w", 60, 12, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 0, 1},
        {"rgb.tif", "w", 70, 14, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 0, 2},
        {"tiled.tif", "w", 48, 40, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 16, 1},
        {"bigtiff.tif", "w8", 64, 8, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 0, 2},
    };
    for (const Seed &seed : seeds) {
        if (!write(folder, seed))
            return 1;
    }
    QImage cover(64, 16, QImage::Format_RGB888);
    cover.fill(Qt::white);
    // One black pixel in every third column, at row x % 16.
    for (int x = 0; x < 64; x += 3)
        cover.setPixel(x, x % 16, qRgb(0, 0, 0));
    return cover.save(QDir(folder).filePath(QStringLiteral("cover.bmp")), "BMP") ? 0 : 1;
}
