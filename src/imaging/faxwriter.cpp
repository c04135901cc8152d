#include "faxwriter.h"

#include "common/velquinerror.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Code
{
    uint16_t bits;
    uint8_t length;
};

// Modified Huffman code words: terminating codes for runs 0-63, then make-up codes for runs
// 64, 128, ... 2560 (the last 13 shared by both colours).
constexpr Code WhiteCodes[104] = {
    {0x35, 8},  {0x7, 6},   {0x7, 4},   {0x8, 4},   {0xb, 4},   {0xc, 4},   {0xe, 4},   {0xf, 4},
    {0x13, 5},  {0x14, 5},  {0x7, 5},   {0x8, 5},   {0x8, 6},   {0x3, 6},   {0x34, 6},  {0x35, 6},
    {0x2a, 6},  {0x2b, 6},  {0x27, 7},  {0xc, 7},   {0x8, 7},   {0x17, 7},  {0x3, 7},   {0x4, 7},
    {0x28, 7},  {0x2b, 7},  {0x13, 7},  {0x24, 7},  {0x18, 7},  {0x2, 8},   {0x3, 8},   {0x1a, 8},
    {0x1b, 8},  {0x12, 8},  {0x13, 8},  {0x14, 8},  {0x15, 8},  {0x16, 8},  {0x17, 8},  {0x28, 8},
    {0x29, 8},  {0x2a, 8},  {0x2b, 8},  {0x2c, 8},  {0x2d, 8},  {0x4, 8},   {0x5, 8},   {0xa, 8},
    {0xb, 8},   {0x52, 8},  {0x53, 8},  {0x54, 8},  {0x55, 8},  {0x24, 8},  {0x25, 8},  {0x58, 8},
    {0x59, 8},  {0x5a, 8},  {0x5b, 8},  {0x4a, 8},  {0x4b, 8},  {0x32, 8},  {0x33, 8},  {0x34, 8},
    {0x1b, 5},  {0x12, 5},  {0x17, 6},  {0x37, 7},  {0x36, 8},  {0x37, 8},  {0x64, 8},  {0x65, 8},
    {0x68, 8},  {0x67, 8},  {0xcc, 9},  {0xcd, 9},  {0xd2, 9},  {0xd3, 9},  {0xd4, 9},  {0xd5, 9},
    {0xd6, 9},  {0xd7, 9},  {0xd8, 9},  {0xd9, 9},  {0xda, 9},  {0xdb, 9},  {0x98, 9},  {0x99, 9},
    {0x9a, 9},  {0x18, 6},  {0x9b, 9},  {0x8, 11},  {0xc, 11},  {0xd, 11},  {0x12, 12}, {0x13, 12},
    {0x14, 12}, {0x15, 12}, {0x16, 12}, {0x17, 12}, {0x1c, 12}, {0x1d, 12}, {0x1e, 12}, {0x1f, 12},
};
constexpr Code BlackCodes[104] = {
    {0x37, 10}, {0x2, 3},   {0x3, 2},   {0x2, 2},   {0x3, 3},   {0x3, 4},   {0x2, 4},   {0x3, 5},
    {0x5, 6},   {0x4, 6},   {0x4, 7},   {0x5, 7},   {0x7, 7},   {0x4, 8},   {0x7, 8},   {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x8, 10},  {0x67, 11}, {0x68, 11}, {0x6c, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xca, 12}, {0xcb, 12}, {0xcc, 12}, {0xcd, 12}, {0x68, 12}, {0x69, 12},
    {0x6a, 12}, {0x6b, 12}, {0xd2, 12}, {0xd3, 12}, {0xd4, 12}, {0xd5, 12}, {0xd6, 12}, {0xd7, 12},
    {0x6c, 12}, {0x6d, 12}, {0xda, 12}, {0xdb, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2b, 12}, {0x2c, 12}, {0x5a, 12}, {0x66, 12}, {0x67, 12},
    {0xf, 10},  {0xc8, 12}, {0xc9, 12}, {0x5b, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12}, {0x6c, 13},
    {0x6d, 13}, {0x4a, 13}, {0x4b, 13}, {0x4c, 13}, {0x4d, 13}, {0x72, 13}, {0x73, 13}, {0x74, 13},
    {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13}, {0x54, 13}, {0x55, 13}, {0x5a, 13},
    {0x5b, 13}, {0x64, 13}, {0x65, 13}, {0x8, 11},  {0xc, 11},  {0xd, 11},  {0x12, 12}, {0x13, 12},
    {0x14, 12}, {0x15, 12}, {0x16, 12}, {0x17, 12}, {0x1c, 12}, {0x1d, 12}, {0x1e, 12}, {0x1f, 12},
};

// Codes bilevel rows with the Modified Huffman code, bit for bit as libtiff codes Group 3
// one-dimensional with fill bits: each row starts with an end-of-line code padded with zero
// bits so that it ends on a byte boundary, and the page ends with its last byte filled up with
// zero bits (no return-to-control).
class RowCoder
{
public:
    // The rows are width pixels and are given padded with 8 more zero bytes, so runs are found
    // 64 pixels at a time.
    explicit RowCoder(int width) : m_width(width) {}

    void code(const uchar *row)
    {
        put(0, (4 - m_count) & 7); // the fill, so that the end-of-line ends on a byte boundary
        put(1, 12);
        for (int at = 0;;) {
            int next = change(row, at, false);
            span(next - at, WhiteCodes);
            if ((at = next) >= m_width)
                break;
            next = change(row, at, true);
            span(next - at, BlackCodes);
            if ((at = next) >= m_width)
                break;
        }
    }

    // The coded page, its last byte filled up.
    QByteArray finish()
    {
        put(0, (8 - m_count % 8) % 8);
        while (m_count >= 8) {
            m_count -= 8;
            room(1);
            m_out.data()[m_used++] = char(m_bits >> m_count);
        }
        m_out.truncate(qsizetype(m_used));
        return std::move(m_out);
    }

private:
    // The first pixel from `from` on that is not of the colour given, or the width.
    int change(const uchar *row, int from, bool black) const
    {
        for (int at = from; at < m_width;) {
            uint64_t word;
            std::memcpy(&word, row + at / 8, sizeof word);
            word = qFromBigEndian(word);
            if (black)
                word = ~word;
            word <<= at % 8;
            if (word)
                return std::min(m_width, at + __builtin_clzll(word));
            at += 64 - at % 8;
        }
        return m_width;
    }

    void span(int run, const Code *codes)
    {
        while (run >= 2624) {
            put(codes[63 + 40]);
            run -= 2560;
        }
        if (run >= 64) {
            put(codes[63 + run / 64]);
            run %= 64;
        }
        put(codes[run]);
    }

    void put(Code code) { put(code.bits, code.length); }
    void put(uint32_t bits, int length)
    {
        m_bits = (m_bits << length) | bits;
        m_count += length;
        if (m_count >= 32) {
            m_count -= 32;
            const uint32_t word = qToBigEndian(uint32_t(m_bits >> m_count));
            room(sizeof word);
            std::memcpy(m_out.data() + m_used, &word, sizeof word);
            m_used += sizeof word;
        }
    }
    // The buffer grows without being cleared first: every byte up to m_used is written.
    void room(size_t bytes)
    {
        if (m_used + bytes > size_t(m_out.size()))
            m_out.resize(std::max<qsizetype>(4096, 2 * m_out.size()));
    }

    QByteArray m_out;
    size_t m_used = 0;
    int m_width;
    uint64_t m_bits = 0; // the last m_count bits are not written yet
    int m_count = 0;
};

void setPageFields(TIFF *tif, int width, int height, double xDpi, double yDpi, int pageIndex,
                   int pageCount)
{
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(GROUP3OPT_FILLBITS));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(xDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(yDpi));
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(std::min(pageIndex, 0xFFFF)),
                 uint16_t(std::min(pageCount, 0xFFFF)));
}

} // namespace

FaxTiffWriter::FaxTiffWriter(QIODevice &target, const QString &name, qint64 maxSingleAlloc)
    : m_handle(target, "w", name, maxSingleAlloc)
{
    if (!m_handle.isOpen())
        m_handle.fail(u"Cannot write " + name);
}

QByteArray FaxTiffWriter::encode(RowSource &rows)
{
    const int width = rows.width();
    RowCoder coder(width);
    std::vector<uchar> row(size_t(rows.rowBytes()) + 8, 0);
    for (int y = 0; y < rows.height(); ++y) {
        rows.readRow(row.data());
        coder.code(row.data());
    }
    return coder.finish();
}

void FaxTiffWriter::writePage(const CodedFaxPage &page, int pageIndex, int pageCount)
{
    // Only coded data is ever written through this handle, so libtiff's own coder never runs on
    // it: the strip is exactly the bytes given.
    TIFF *tif = m_handle.tiff();
    setPageFields(tif, page.width, page.height, page.xDpi, page.yDpi, pageIndex, pageCount);
    const QString name = m_handle.name() + u" page " + QString::number(pageIndex + 1);
    if (TIFFWriteRawStrip(tif, 0, const_cast<char *>(page.data.constData()),
                          tmsize_t(page.data.size())) < 0 ||
        !TIFFWriteDirectory(tif))
        m_handle.fail(u"Cannot write " + name);
}

void FaxTiffWriter::finish()
{
    m_handle.close();
}
