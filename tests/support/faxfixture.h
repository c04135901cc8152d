#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

#include <tiffio.h>

// Pictures for the conversion tests: generated in memory, written as TIFF with libtiff, and
// fax output decoded back to pixels.
namespace FaxFixture {

// One page of a test picture. Bilevel pixels are 1 for black; grey pixels 0 (black) to 255;
// colour pixels three bytes each (red, green, blue).
struct Picture
{
    enum class Kind
    {
        Bilevel,
        Grey,
        Colour
    };
    Kind kind = Kind::Bilevel;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    float dpi = 300; // recorded across; 0 records no resolution
    float yDpi = 0;  // recorded down, 0: as across

    static Picture bilevel(int width, int height);
    // A bilevel page in the fax form: 1728 wide at 204 x 196 dpi.
    static Picture faxPage(int height);
    static Picture grey(int width, int height, uint8_t fill = 255);
    static Picture colour(int width, int height);

    bool black(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] != 0; }
    void setBlack(int x, int y) { pixels[size_t(y) * size_t(width) + size_t(x)] = 1; }
    uint8_t &at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Scattered black pixels and short strokes, like text; the same seed gives the same page.
    void scatter(unsigned seed, int percent);
};

struct TiffOptions
{
    uint16_t compression = COMPRESSION_CCITTFAX4;
    bool bigEndian = false;
    bool bigTiff = false;
    bool minIsBlack = false;   // bilevel pages stored with 1 = white
    uint32_t rowsPerStrip = 0; // 0: one strip per page
};

// Writes the pages as one TIFF; returns false when libtiff fails.
bool writeTiff(const QString &path, const std::vector<Picture> &pages,
               const TiffOptions &options = TiffOptions());
QByteArray tiffBytes(const std::vector<Picture> &pages, const TiffOptions &options = TiffOptions());

// One page of a decoded bilevel TIFF, with the tags the fax form fixes.
struct FaxPage
{
    Picture picture; // bilevel, 1 = black
    uint16_t compression = 0;
    uint32_t group3Options = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t photometric = 0;
    float xDpi = 0;
    float yDpi = 0;
    uint16_t resolutionUnit = 0;
    std::vector<QByteArray> rawStrips; // the coded data as stored
};

// Every page of a bilevel TIFF; empty with a test failure when it cannot be decoded.
std::vector<FaxPage> readFax(const QString &path);
std::vector<FaxPage> readFax(const QByteArray &bytes);

// The black-on-white projection computed straight from its definition: target pixel (x, y)
// is black when a black source pixel overlaps the area it covers.
Picture projected(const Picture &source, int width, int height);

int countBlack(const Picture &picture, int x0, int y0, int x1, int y1);

} // namespace FaxFixture
