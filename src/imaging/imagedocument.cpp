/*
 * Opens an image document from a device and hands out its pages as row readers. TIFF goes through
 * TiffDocument, which walks the directory chain of one libtiff handle and, for each page, picks a
 * reader by the page's format: TiffBilevelReader for bilevel strips, TiffGreyReader for the grey,
 * palette and RGB strips it can unpack, and TiffRgbaReader, through libtiff's RGBA interface, for
 * the rest. When the bytes sit in a memory buffer or a mappable read-only file, every page gets a
 * handle of its own over them (DetachedTiffPage) and independentPages() reports true; otherwise
 * pages come from the document's handle. Other formats go to a separately loaded library through
 * QtImagePart, and ImageDocument::open tries the extension first, then the file's contents.
 */
#include "imagedocument.h"

#include "common/folders.h"
#include "common/velquinerror.h"
#include "imaging/pagereading.h"
#include "imaging/qtimageinput.h"
#include "imaging/tiffhandle.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QLibrary>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// TIFF pages

struct TiffPageFormat
{
    // These stay 0 when the tag is absent; readerOf passes them to checkPageSize before any reader
    // is made.
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    // Read only for Group 3 pages and left 0 otherwise, so isFaxCoded can compare it exactly.
    uint32_t group3Options = 0;
    bool tiled = false;
    double xDpi = 0;
    double yDpi = 0;

    explicit TiffPageFormat(TIFF *tif)
    {
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
        if (compression == COMPRESSION_CCITTFAX3)
            TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &group3Options);
        // Without the tag, three or more samples are taken as RGB, anything else as min-is-white.
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
        tiled = TIFFIsTiled(tif) != 0;

        float x = 0;
        float y = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        // Other units (such as none) leave both resolutions 0. Centimetres are scaled to inches:
        // 80 pixels per cm gives 80 * 2.54 = 203.2 before sanePixelsPerInch.
        if (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) {
            const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
            if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x))
                xDpi = sanePixelsPerInch(x * scale);
            if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y))
                yDpi = sanePixelsPerInch(y * scale);
        }
    }

    bool isBilevel() const
    {
        return bitsPerSample == 1 && samplesPerPixel == 1 &&
               (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
    }

    // Coded as the fax writer codes a page (the strips are counted apart).
    bool isFaxCoded() const
    {
        // These are exactly the fields setPageFields in the fax writer sets; requiring
        // group3Options to equal GROUP3OPT_FILLBITS alone excludes 2-D coding and uncompressed
        // mode.
        return isBilevel() && !tiled && photometric == PHOTOMETRIC_MINISWHITE &&
               compression == COMPRESSION_CCITTFAX3 && group3Options == GROUP3OPT_FILLBITS &&
               fillOrder == FILLORDER_MSB2LSB;
    }
};

// A bilevel page of strips, decoded row by row straight into the caller's row.
class TiffBilevelReader : public PageReader
{
public:
    // m_faxCoded also needs exactly one strip, so that strip 0 holds the whole page.
    TiffBilevelReader(TiffHandle &handle, const TiffPageFormat &format, const QString &name)
        : PageReader(int(format.width), int(format.height), Form::Bilevel, format.xDpi,
                     format.yDpi),
          m_handle(handle), m_name(name), m_invert(format.photometric == PHOTOMETRIC_MINISBLACK),
          m_faxCoded(format.isFaxCoded() && TIFFNumberOfStrips(handle.tiff()) == 1)
    {
        // libtiff decodes each scanline straight into the caller's row, so a scanline must be
        // exactly rowBytes() long; any other length would overrun the row or leave bytes of it
        // unset.
        if (TIFFScanlineSize64(handle.tiff()) != uint64_t(rowBytes()))
            handle.fail(u"Cannot read " + name + u": unexpected row layout");
    }

    // Hands back strip 0 exactly as stored. The result is empty when the page is not fax coded,
    // when the strip is empty or larger than the handle's allocation limit, or when fewer bytes
    // than expected are read.
    QByteArray faxCodedData() override
    {
        TIFF *tif = m_handle.tiff();
        const uint64_t size = m_faxCoded ? TIFFGetStrileByteCount(tif, 0) : 0;
        if (size == 0 || size > uint64_t(m_handle.maxAllocation()))
            return {};
        QByteArray coded(qsizetype(size), Qt::Uninitialized);
        if (TIFFReadRawStrip(tif, 0, coded.data(), tmsize_t(size)) != tmsize_t(size))
            return {};
        return coded;
    }

    void readRow(uchar *row) override
    {
        // libtiff reports some damage (a bad code word) and goes on: that fails the page too
        if (TIFFReadScanline(m_handle.tiff(), row, m_row, 0) < 0 || m_handle.hasError())
            m_handle.fail(u"Cannot read " + m_name + u" row " + QString::number(m_row + 1));
        ++m_row;
        const qsizetype bytes = rowBytes();
        // In min-is-black a set bit is white; inverting makes a set bit mean black, as in
        // min-is-white rows.
        if (m_invert) {
            for (qsizetype i = 0; i < bytes; ++i)
                row[i] = uchar(~row[i]);
        }
        // Inversion also sets the padding bits past the width in the last byte, so they are
        // cleared again here.
        clearTrailingBits(row, width());
    }

private:
    TiffHandle &m_handle;
    QString m_name;
    bool m_invert;
    bool m_faxCoded;
    uint32_t m_row = 0;
};

// Grey, palette and RGB pages of strips with interleaved samples, decoded row by row and
// turned into grey through a table (one sample per pixel) or luma (three).
class TiffGreyReader : public PageReader
{
public:
    // Tiled pages and multi-sample pages with separate planes return false and fall through to
    // TiffRgbaReader in readerOf.
    static bool canRead(TIFF *tif, const TiffPageFormat &f)
    {
        if (f.tiled || (f.samplesPerPixel > 1 && f.planar != PLANARCONFIG_CONTIG))
            return false;
        switch (f.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            // 1-bit grey never gets here from readerOf, since untiled bilevel pages go to
            // TiffBilevelReader first.
            return f.samplesPerPixel == 1 && (f.bitsPerSample == 2 || f.bitsPerSample == 4 ||
                                              f.bitsPerSample == 8 || f.bitsPerSample == 16);
        case PHOTOMETRIC_PALETTE: {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            // Only 1, 2, 4 or 8 bits pass (4 & 3 == 0, but 3 & 2 != 0), so samples never straddle
            // a byte in the unpacking loop below.
            return f.samplesPerPixel == 1 && f.bitsPerSample <= 8 &&
                   (f.bitsPerSample & (f.bitsPerSample - 1)) == 0 &&
                   TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b);
        }
        case PHOTOMETRIC_RGB:
            return f.samplesPerPixel == 3 && (f.bitsPerSample == 8 || f.bitsPerSample == 16);
        case PHOTOMETRIC_YCBCR:
            // libjpeg converts to RGB while decoding
            return f.compression == COMPRESSION_JPEG && f.samplesPerPixel == 3 &&
                   f.bitsPerSample == 8;
        default:
            return false;
        }
    }

    TiffGreyReader(TiffHandle &handle, const TiffPageFormat &format, const QString &name)
        : PageReader(int(format.width), int(format.height), Form::Grey, format.xDpi, format.yDpi),
          m_handle(handle), m_name(name), m_bits(format.bitsPerSample),
          m_samples(format.samplesPerPixel)
    {
        TIFF *tif = handle.tiff();
        if (format.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // Packed row length in bytes, rounded up: 101 pixels of 4-bit grey give (404 + 7) / 8 =
        // 51; 100 RGB pixels of 8 bits give 300.
        const uint64_t expected = (uint64_t(width()) * m_samples * m_bits + 7) / 8;
        if (TIFFScanlineSize64(tif) != expected)
            handle.fail(u"Cannot read " + name + u": unexpected row layout");
        m_buffer.resize(expected);
        // The table is needed only for one sample per pixel; three samples go through luma
        // directly.
        if (m_samples == 1)
            buildTable(tif, format);
    }

    void readRow(uchar *row) override
    {
        if (TIFFReadScanline(m_handle.tiff(), m_buffer.data(), m_row, 0) < 0 || m_handle.hasError())
            m_handle.fail(u"Cannot read " + m_name + u" row " + QString::number(m_row + 1));
        ++m_row;
        const uchar *in = m_buffer.data();
        const int width = this->width();
        // 16-bit samples keep only their high byte, here and for 16-bit grey below.
        if (m_samples == 3) {
            if (m_bits == 8) {
                for (int x = 0; x < width; ++x, in += 3)
                    row[x] = luma(in[0], in[1], in[2]);
            } else {
                const auto *wide = reinterpret_cast<const uint16_t *>(in);
                for (int x = 0; x < width; ++x, wide += 3)
                    row[x] = luma(wide[0] >> 8, wide[1] >> 8, wide[2] >> 8);
            }
            return;
        }
        switch (m_bits) {
        case 16: {
            const auto *wide = reinterpret_cast<const uint16_t *>(in);
            for (int x = 0; x < width; ++x)
                row[x] = m_table[wide[x] >> 8];
            break;
        }
        case 8:
            for (int x = 0; x < width; ++x)
                row[x] = m_table[in[x]];
            break;
        default: {
            // Pixels are packed from the high bits down: with 2 bits, perByte 4 and mask 3, pixel
            // 5 is byte 1 shifted by 8 - 2 * 2 = 4.
            const int perByte = 8 / m_bits;
            const int mask = (1 << m_bits) - 1;
            for (int x = 0; x < width; ++x) {
                const int shift = 8 - m_bits * (x % perByte + 1);
                row[x] = m_table[(in[x / perByte] >> shift) & mask];
            }
        }
        }
    }

private:
    void buildTable(TIFF *tif, const TiffPageFormat &format)
    {
        // 16-bit samples are indexed by their high byte, so the table never needs more than 256
        // entries.
        const int levels = 1 << std::min<int>(m_bits, 8);
        if (format.photometric == PHOTOMETRIC_PALETTE) {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b);
            // Old writers store 8-bit entries in the 16-bit colour map.
            bool eightBit = true;
            for (int i = 0; i < levels; ++i)
                eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
            const int shift = eightBit ? 0 : 8;
            for (int i = 0; i < levels; ++i)
                m_table[i] = luma(r[i] >> shift, g[i] >> shift, b[i] >> shift);
            return;
        }
        const bool whiteIsZero = format.photometric == PHOTOMETRIC_MINISWHITE;
        for (int i = 0; i < levels; ++i) {
            // Levels are spread evenly over 0-255: with 4 bits, i = 1 gives 17 and i = 15 gives
            // 255; min-is-white then reverses them.
            const int value = i * 255 / (levels - 1);
            m_table[i] = uchar(whiteIsZero ? 255 - value : value);
        }
    }

    TiffHandle &m_handle;
    QString m_name;
    int m_bits;
    int m_samples;
    std::vector<uchar> m_buffer;
    std::array<uchar, 256> m_table{};
    uint32_t m_row = 0;
};

// Every other layout libtiff can render (tiles, separate planes, CMYK, Lab, alpha, ...):
// libtiff's RGBA interface, one band of strips or tiles at a time, composed over white.
class TiffRgbaReader : public PageReader
{
public:
    TiffRgbaReader(TiffHandle &handle, const TiffPageFormat &format, const QString &name,
                   const FaxLimits &limits)
        : PageReader(int(format.width), int(format.height),
                     format.isBilevel() ? Form::Bilevel : Form::Grey, format.xDpi, format.yDpi),
          m_handle(handle), m_name(name)
    {
        TIFF *tif = handle.tiff();
        // libtiff writes its reason into this buffer, which TIFFRGBAImageOK requires to be 1024
        // bytes.
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&m_image, tif, 0, message))
            throw VelquinError(u"Cannot read " + name + u": " + QString::fromLocal8Bit(message));
        // Set only after Begin succeeded, so the destructor ends only an image that was begun.
        m_started = true;
        // Asking for top-left orientation puts raster rows in reading order, which readRow indexes
        // directly.
        m_image.req_orientation = ORIENTATION_TOPLEFT;

        // A band is one strip's or one tile row's height, so each TIFFRGBAImageGet call decodes
        // whole strips or tiles.
        uint32_t band = 0;
        if (format.tiled)
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
        else
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
        // The raster takes 4 bytes a pixel, so at most maxAllocation / 4 / width rows fit: 64 MiB
        // over 4000 pixels gives 4194. The band is clamped to at least 1 and at most that or the
        // page height.
        const qint64 affordable = std::max<qint64>(1, limits.maxAllocation / 4 / width());
        m_bandRows = int(std::clamp<qint64>(band, 1, std::min<qint64>(height(), affordable)));
        m_raster.resize(size_t(m_bandRows) * size_t(width()));
    }

    ~TiffRgbaReader() override
    {
        if (m_started)
            TIFFRGBAImageEnd(&m_image);
    }

    void readRow(uchar *row) override
    {
        const int width = this->width();
        // A band is fetched on the first row and whenever the row passes the end of the current
        // band; row_offset tells libtiff where it starts.
        if (m_bandStart < 0 || m_row >= m_bandStart + m_bandRows) {
            m_bandStart = m_row;
            m_image.row_offset = m_row;
            m_image.col_offset = 0;
            // The last band can be shorter than m_bandRows.
            const int rows = std::min(m_bandRows, height() - m_row);
            if (!TIFFRGBAImageGet(&m_image, m_raster.data(), uint32_t(width), uint32_t(rows)) ||
                m_handle.hasError())
                m_handle.fail(u"Cannot read " + m_name + u" row " + QString::number(m_row + 1));
        }
        const uint32_t *pixels = m_raster.data() + size_t(m_row - m_bandStart) * size_t(width);
        ++m_row;
        const bool bits = rowForm() == Form::Bilevel;
        // Bilevel rows are built by OR-ing black bits in, so the row starts all white.
        if (bits)
            std::fill_n(row, rowBytes(), uchar(0));
        for (int x = 0; x < width; ++x) {
            // the raster holds premultiplied colour: over white, add the uncovered part
            const uint32_t p = pixels[x];
            // In premultiplied colour no channel exceeds alpha, so adding 255 - alpha keeps each
            // sum within 255; a fully transparent pixel becomes white.
            const int uncovered = 255 - int(TIFFGetA(p));
            const uchar grey = luma(int(TIFFGetR(p)) + uncovered, int(TIFFGetG(p)) + uncovered,
                                    int(TIFFGetB(p)) + uncovered);
            // Bilevel pages are thresholded at mid-grey: grey below 128 sets the pixel's black
            // bit.
            if (!bits)
                row[x] = grey;
            else if (grey < 128)
                row[x / 8] |= uchar(0x80 >> (x % 8));
        }
    }

private:
    TiffHandle &m_handle;
    QString m_name;
    TIFFRGBAImage m_image{};
    bool m_started = false;
    std::vector<uint32_t> m_raster;
    int m_bandRows = 1;
    int m_bandStart = -1;
    int m_row = 0;
};

// The reader of the page that the handle's current directory describes.
std::unique_ptr<PageReader> readerOf(TiffHandle &handle, const QString &name,
                                     const FaxLimits &limits)
{
    TIFF *tif = handle.tiff();
    const TiffPageFormat format(tif);
    checkPageSize(format.width, format.height, limits, name);
    // Untiled bilevel pages take the bilevel reader whatever their compression; tiled ones fail
    // canRead and reach the RGBA reader, which still reports Form::Bilevel.
    if (format.isBilevel() && !format.tiled)
        return std::make_unique<TiffBilevelReader>(handle, format, name);
    if (TiffGreyReader::canRead(tif, format))
        return std::make_unique<TiffGreyReader>(handle, format, name);
    return std::make_unique<TiffRgbaReader>(handle, format, name, limits);
}

// A page read through a libtiff handle of its own over the document's bytes, so that it can be
// read on any thread, at the same time as other pages.
class DetachedTiffPage : public PageReader
{
public:
    // The page at offset, page `index` of the file.
    static std::unique_ptr<PageReader> open(const QByteArray &bytes, const QString &fileName,
                                            int index, toff_t offset, const QString &name,
                                            const FaxLimits &limits)
    {
        // Each page has a buffer and handle of its own over the document's bytes, so its reads
        // never move another page's position.
        auto device = std::make_unique<QBuffer>();
        device->setData(bytes);
        device->open(QIODevice::ReadOnly);
        auto handle = std::make_unique<TiffHandle>(*device, "r", fileName, limits.maxAllocation);
        if (!handle->isOpen())
            handle->fail(u"Cannot read " + name);
        // What libtiff reports about this page's directory counts for its rows, as on the
        // document's own handle; what it said about the first directory while opening does not.
        handle->clearError();
        // Directory 0 is current once the handle is open; any other page jumps straight to the
        // offset the document's handle found for it.
        if (index > 0 && !TIFFSetSubDirectory(handle->tiff(), offset))
            handle->fail(u"Cannot read " + name);
        // The reader refers to *handle, so all three are kept together in the page.
        std::unique_ptr<PageReader> reader = readerOf(*handle, name, limits);
        return std::unique_ptr<PageReader>(
            new DetachedTiffPage(std::move(device), std::move(handle), std::move(reader)));
    }

    // Rows and coded data come from the inner reader; this class only keeps its handle and device
    // alive.
    void readRow(uchar *row) override { m_reader->readRow(row); }
    QByteArray faxCodedData() override { return m_reader->faxCodedData(); }

private:
    // The page takes its size, form and resolution from the inner reader.
    DetachedTiffPage(std::unique_ptr<QBuffer> device, std::unique_ptr<TiffHandle> handle,
                     std::unique_ptr<PageReader> reader)
        : PageReader(reader->width(), reader->height(), reader->rowForm(), reader->xDpi(),
                     reader->yDpi()),
          m_device(std::move(device)), m_handle(std::move(handle)), m_reader(std::move(reader))
    {}

    // In this order, so the reader goes before its handle and the handle before its device.
    std::unique_ptr<QBuffer> m_device;
    std::unique_ptr<TiffHandle> m_handle;
    std::unique_ptr<PageReader> m_reader;
};

// The bytes of the TIFF on a device, for handles of their own: a memory buffer's data, or a file
// mapped into memory while this lives. Null for any other device.
class SharedBytes
{
public:
    // Buffers are used as they are; only QFile devices are mapped, and any other device leaves the
    // bytes null.
    explicit SharedBytes(QIODevice &device) : m_file(qobject_cast<QFile *>(&device))
    {
        if (auto *buffer = qobject_cast<QBuffer *>(&device)) {
            m_bytes = buffer->data();
            return;
        }
        // Writable and empty files are not mapped; a failed map also leaves the bytes null, so
        // TiffDocument reads the device directly.
        const qint64 length = m_file && !m_file->isWritable() ? m_file->size() : 0;
        if (uchar *mapped = length > 0 ? m_file->map(0, length) : nullptr)
            m_bytes =
                QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(length));
    }
    ~SharedBytes()
    {
        // Only a mapping is undone; for a buffer m_file is null.
        if (m_file && !m_bytes.isNull())
            m_file->unmap(reinterpret_cast<uchar *>(const_cast<char *>(m_bytes.constData())));
    }
    // A copy would unmap the same memory twice.
    SharedBytes(const SharedBytes &) = delete;
    SharedBytes &operator=(const SharedBytes &) = delete;

    const QByteArray &bytes() const { return m_bytes; }

private:
    QFile *m_file;
    QByteArray m_bytes;
};

// The document's pages, read one after another from a single handle that walks the chain of
// directories.
class TiffDocument : public ImageDocument
{
public:
    // Where the bytes can be shared, this document reads them the way its pages do, so the
    // file is mapped once.
    TiffDocument(QIODevice &device, const QString &name, const FaxLimits &limits)
        : m_shared(device), m_buffer(openBuffer(m_shared.bytes())),
          m_handle(m_buffer ? *m_buffer : device, "r", name, limits.maxAllocation), m_limits(limits)
    {
        // The directory count is capped to INT_MAX, and any error libtiff reported while walking
        // the chain is kept for checkPages.
        if (m_handle.isOpen()) {
            m_pageCount = int(std::min<tdir_t>(TIFFNumberOfDirectories(m_handle.tiff()), INT_MAX));
            m_damaged = m_handle.hasError();
        }
    }

    bool isOpen() const { return m_handle.isOpen(); }
    // A damaged chain of pages (pointing outside the file, or in a loop) fails the document
    // rather than giving fewer pages.
    void checkPages() const
    {
        if (m_damaged)
            m_handle.fail(u"Cannot read " + m_handle.name());
    }
    // Describes why the handle could not be opened, starting from the given text.
    QString openError() const { return m_handle.describe(u"Cannot read " + m_handle.name()); }

    // True exactly when the bytes were shared, since only then does nextPage hand out
    // DetachedTiffPage.
    bool independentPages() const override { return m_buffer != nullptr; }

    // The first call uses directory 0, which is already current; each later call advances with
    // TIFFReadDirectory, and clearing the error first keeps an earlier page's reports from failing
    // this one.
    std::unique_ptr<PageReader> nextPage() override
    {
        TIFF *tif = m_handle.tiff();
        const QString name = pageName(m_handle.name(), m_next);
        m_handle.clearError();
        if (m_next > 0 && !TIFFReadDirectory(tif))
            m_handle.fail(u"Cannot read " + name);
        const int index = m_next++;
        if (!m_buffer)
            return readerOf(m_handle, name, m_limits);
        // TIFFCurrentDirOffset is the directory just read, where the page's own handle jumps.
        return DetachedTiffPage::open(m_shared.bytes(), m_handle.name(), index,
                                      TIFFCurrentDirOffset(tif), name, m_limits);
    }

private:
    // Null bytes give no buffer, and the document then reads the device itself.
    static std::unique_ptr<QBuffer> openBuffer(const QByteArray &bytes)
    {
        if (bytes.isNull())
            return nullptr;
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }

    // In this order: the handle goes before the buffer it reads, the buffer before the mapping.
    SharedBytes m_shared;
    std::unique_ptr<QBuffer> m_buffer;
    TiffHandle m_handle;
    FaxLimits m_limits;
    bool m_damaged = false;
    int m_next = 0;
};

// The part that reads the images Qt reads, loaded the first time such an image comes. It stays
// loaded: its documents and pages run its code.
class QtImagePart
{
public:
    // A function-local static is built once, even with several threads calling, so the library is
    // loaded on first use.
    static const QtImagePart &instance()
    {
        static const QtImagePart part;
        return part;
    }

    bool reads(const QByteArray &format) const { return m_formats.contains(format); }

    // The document, or null when Qt cannot read the image.
    std::unique_ptr<ImageDocument> open(QIODevice &device, const QString &name,
                                        const QByteArray &format, const FaxLimits &limits) const
    {
        // A part that failed to load throws instead of returning null, so null keeps meaning only
        // that the image cannot be read.
        if (!m_open)
            throw VelquinError(u"Cannot read " + name +
                               u": the part that reads images other than TIFF cannot be loaded (" +
                               m_error + u')');
        // The part's function returns a raw pointer, whose ownership is taken here.
        return std::unique_ptr<ImageDocument>(m_open(device, name, format, limits));
    }

private:
    // QLibrary does not unload on destruction, so the resolved functions stay valid after library
    // goes out of scope.
    QtImagePart()
    {
        QLibrary library(Folders::partsDir() + QString::fromUtf16(QtImagePartName));
        const auto formats =
            reinterpret_cast<QtImageFormatsFunction>(library.resolve(QtImageFormatsSymbol));
        m_open = reinterpret_cast<OpenQtImageFunction>(library.resolve(OpenQtImageSymbol));
        // Both symbols are needed; if either is missing, m_open is cleared so that open() throws
        // with the loader's error.
        if (formats && m_open) {
            m_formats = formats();
        } else {
            m_open = nullptr;
            m_error = library.errorString();
        }
    }

    QByteArrayList m_formats;
    OpenQtImageFunction m_open = nullptr;
    QString m_error;
};

// Classic TIFF and BigTIFF headers, in little-endian (II) and big-endian (MM) byte order.
bool hasTiffSignature(const QByteArray &head)
{
    return head.startsWith(QByteArrayLiteral("II*\0")) ||
           head.startsWith(QByteArrayLiteral("MM\0*")) ||
           head.startsWith(QByteArrayLiteral("II+\0")) ||
           head.startsWith(QByteArrayLiteral("MM\0+"));
}

} // namespace

// The extension decides first; when that yields no document, the first four bytes choose between
// TIFF and the Qt part.
std::unique_ptr<ImageDocument> ImageDocument::open(QIODevice &device, const QString &name,
                                                   const QByteArray &extension,
                                                   const FaxLimits &limits)
{
    const QByteArray format = extension.toLower();
    const bool tiffByName = format == "tif" || format == "tiff";
    // A TIFF name that libtiff cannot open falls through to the contents; one that opens but has a
    // damaged page chain throws in checkPages.
    if (tiffByName) {
        device.seek(0);
        auto document = std::make_unique<TiffDocument>(device, name, limits);
        if (document->isOpen()) {
            document->checkPages();
            return document;
        }
    } else if (!format.isEmpty() && QtImagePart::instance().reads(format)) {
        device.seek(0);
        if (auto document = QtImagePart::instance().open(device, name, format, limits))
            return document;
    }

    // The name gave no image: the contents decide.
    device.seek(0);
    // peek leaves the device at 0 for whichever document reads it next.
    const QByteArray head = device.peek(4);
    if (head.isEmpty())
        throw VelquinError(name + u" is empty");
    if (hasTiffSignature(head)) {
        auto document = std::make_unique<TiffDocument>(device, name, limits);
        if (!document->isOpen())
            throw VelquinError(document->openError());
        document->checkPages();
        return document;
    }
    // An empty format leaves it to the Qt part to recognise the image from its contents.
    auto document = QtImagePart::instance().open(device, name, QByteArray(), limits);
    if (!document)
        throw VelquinError(name + u" is not an image file the converter can read");
    return document;
}

// Reports whether the contents are a TIFF, or an image the Qt part can open; a device that cannot
// seek reads as no image.
bool ImageDocument::isImage(QIODevice &device)
{
    if (!device.seek(0))
        return false;
    if (hasTiffSignature(device.peek(4)))
        return true;
    try {
        // The Qt check opens a full document with default limits; a part that cannot load throws,
        // which counts as no image.
        return QtImagePart::instance().open(device, QString(), QByteArray(), FaxLimits()) !=
               nullptr;
    } catch (const VelquinError &) {
        return false;
    }
}
