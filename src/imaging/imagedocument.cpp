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
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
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
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
        tiled = TIFFIsTiled(tif) != 0;

        float x = 0;
        float y = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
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
        return isBilevel() && !tiled && photometric == PHOTOMETRIC_MINISWHITE &&
               compression == COMPRESSION_CCITTFAX3 && group3Options == GROUP3OPT_FILLBITS &&
               fillOrder == FILLORDER_MSB2LSB;
    }
};

// A bilevel page of strips, decoded row by row straight into the caller's row.
class TiffBilevelReader : public PageReader
{
public:
    TiffBilevelReader(TiffHandle &handle, const TiffPageFormat &format, const QString &name)
        : PageReader(int(format.width), int(format.height), Form::Bilevel, format.xDpi,
                     format.yDpi),
          fHandle(handle), fName(name), fInvert(format.photometric == PHOTOMETRIC_MINISBLACK),
          fFaxCoded(format.isFaxCoded() && TIFFNumberOfStrips(handle.tiff()) == 1)
    {
        if (TIFFScanlineSize64(handle.tiff()) != uint64_t(rowBytes()))
            handle.fail(u"Cannot read " + name + u": unexpected row layout");
    }

    QByteArray faxCodedData() override
    {
        TIFF *tif = fHandle.tiff();
        const uint64_t size = fFaxCoded ? TIFFGetStrileByteCount(tif, 0) : 0;
        if (size == 0 || size > uint64_t(fHandle.maxAllocation()))
            return {};
        QByteArray coded(qsizetype(size), Qt::Uninitialized);
        if (TIFFReadRawStrip(tif, 0, coded.data(), tmsize_t(size)) != tmsize_t(size))
            return {};
        return coded;
    }

    void readRow(uchar *row) override
    {
        // libtiff reports some damage (a bad code word) and goes on: that fails the page too
        if (TIFFReadScanline(fHandle.tiff(), row, fRow, 0) < 0 || fHandle.hasError())
            fHandle.fail(u"Cannot read " + fName + u" row " + QString::number(fRow + 1));
        ++fRow;
        const qsizetype bytes = rowBytes();
        if (fInvert) {
            for (qsizetype i = 0; i < bytes; ++i)
                row[i] = uchar(~row[i]);
        }
        clearTrailingBits(row, Width());
    }

private:
    TiffHandle &fHandle;
    QString fName;
    bool fInvert;
    bool fFaxCoded;
    uint32_t fRow = 0;
};

// Grey, palette and RGB pages of strips with interleaved samples, decoded row by row and
// turned into grey through a table (one sample per pixel) or luma (three).
class TiffGreyReader : public PageReader
{
public:
    static bool canRead(TIFF *tif, const TiffPageFormat &f)
    {
        if (f.tiled || (f.samplesPerPixel > 1 && f.planar != PLANARCONFIG_CONTIG))
            return false;
        switch (f.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            return f.samplesPerPixel == 1 && (f.bitsPerSample == 2 || f.bitsPerSample == 4 ||
                                              f.bitsPerSample == 8 || f.bitsPerSample == 16);
        case PHOTOMETRIC_PALETTE: {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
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
          fHandle(handle), fName(name), fBits(format.bitsPerSample),
          fSamples(format.samplesPerPixel)
    {
        TIFF *tif = handle.tiff();
        if (format.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        const uint64_t expected = (uint64_t(Width()) * fSamples * fBits + 7) / 8;
        if (TIFFScanlineSize64(tif) != expected)
            handle.fail(u"Cannot read " + name + u": unexpected row layout");
        fBuffer.resize(expected);
        if (fSamples == 1)
            buildTable(tif, format);
    }

    void readRow(uchar *row) override
    {
        if (TIFFReadScanline(fHandle.tiff(), fBuffer.data(), fRow, 0) < 0 || fHandle.hasError())
            fHandle.fail(u"Cannot read " + fName + u" row " + QString::number(fRow + 1));
        ++fRow;
        const uchar *in = fBuffer.data();
        const int width = Width();
        if (fSamples == 3) {
            if (fBits == 8) {
                for (int x = 0; x < width; ++x, in += 3)
                    row[x] = luma(in[0], in[1], in[2]);
            } else {
                const auto *wide = reinterpret_cast<const uint16_t *>(in);
                for (int x = 0; x < width; ++x, wide += 3)
                    row[x] = luma(wide[0] >> 8, wide[1] >> 8, wide[2] >> 8);
            }
            return;
        }
        switch (fBits) {
        case 16: {
            const auto *wide = reinterpret_cast<const uint16_t *>(in);
            for (int x = 0; x < width; ++x)
                row[x] = fTable[wide[x] >> 8];
            break;
        }
        case 8:
            for (int x = 0; x < width; ++x)
                row[x] = fTable[in[x]];
            break;
        default: {
            const int perByte = 8 / fBits;
            const int mask = (1 << fBits) - 1;
            for (int x = 0; x < width; ++x) {
                const int shift = 8 - fBits * (x % perByte + 1);
                row[x] = fTable[(in[x / perByte] >> shift) & mask];
            }
        }
        }
    }

private:
    void buildTable(TIFF *tif, const TiffPageFormat &format)
    {
        const int levels = 1 << std::min<int>(fBits, 8);
        if (format.photometric == PHOTOMETRIC_PALETTE) {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b);
            // Old writers store 8-bit entries in the 16-bit colour map.
            bool eightBit = true;
            for (int i = 0; i < levels; ++i)
                eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
            const int shift = eightBit ? 0 : 8;
            for (int i = 0; i < levels; ++i)
                fTable[i] = luma(r[i] >> shift, g[i] >> shift, b[i] >> shift);
            return;
        }
        const bool whiteIsZero = format.photometric == PHOTOMETRIC_MINISWHITE;
        for (int i = 0; i < levels; ++i) {
            const int value = i * 255 / (levels - 1);
            fTable[i] = uchar(whiteIsZero ? 255 - value : value);
        }
    }

    TiffHandle &fHandle;
    QString fName;
    int fBits;
    int fSamples;
    std::vector<uchar> fBuffer;
    std::array<uchar, 256> fTable{};
    uint32_t fRow = 0;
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
          fHandle(handle), fName(name)
    {
        TIFF *tif = handle.tiff();
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&fImage, tif, 0, message))
            throw VelquinError(u"Cannot read " + name + u": " + QString::fromLocal8Bit(message));
        fStarted = true;
        fImage.req_orientation = ORIENTATION_TOPLEFT;

        uint32_t band = 0;
        if (format.tiled)
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
        else
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
        const qint64 affordable = std::max<qint64>(1, limits.maxAllocation / 4 / Width());
        fBandRows = int(std::clamp<qint64>(band, 1, std::min<qint64>(Height(), affordable)));
        fRaster.resize(size_t(fBandRows) * size_t(Width()));
    }

    ~TiffRgbaReader() override
    {
        if (fStarted)
            TIFFRGBAImageEnd(&fImage);
    }

    void readRow(uchar *row) override
    {
        const int width = Width();
        if (fBandStart < 0 || fRow >= fBandStart + fBandRows) {
            fBandStart = fRow;
            fImage.row_offset = fRow;
            fImage.col_offset = 0;
            const int rows = std::min(fBandRows, Height() - fRow);
            if (!TIFFRGBAImageGet(&fImage, fRaster.data(), uint32_t(width), uint32_t(rows)) ||
                fHandle.hasError())
                fHandle.fail(u"Cannot read " + fName + u" row " + QString::number(fRow + 1));
        }
        const uint32_t *pixels = fRaster.data() + size_t(fRow - fBandStart) * size_t(width);
        ++fRow;
        const bool bits = RowForm() == Form::Bilevel;
        if (bits)
            std::fill_n(row, rowBytes(), uchar(0));
        for (int x = 0; x < width; ++x) {
            // the raster holds premultiplied colour: over white, add the uncovered part
            const uint32_t p = pixels[x];
            const int uncovered = 255 - int(TIFFGetA(p));
            const uchar grey = luma(int(TIFFGetR(p)) + uncovered, int(TIFFGetG(p)) + uncovered,
                                    int(TIFFGetB(p)) + uncovered);
            if (!bits)
                row[x] = grey;
            else if (grey < 128)
                row[x / 8] |= uchar(0x80 >> (x % 8));
        }
    }

private:
    TiffHandle &fHandle;
    QString fName;
    TIFFRGBAImage fImage{};
    bool fStarted = false;
    std::vector<uint32_t> fRaster;
    int fBandRows = 1;
    int fBandStart = -1;
    int fRow = 0;
};

// The reader of the page that the handle's current directory describes.
std::unique_ptr<PageReader> readerOf(TiffHandle &handle, const QString &name,
                                     const FaxLimits &limits)
{
    TIFF *tif = handle.tiff();
    const TiffPageFormat format(tif);
    checkPageSize(format.width, format.height, limits, name);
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
        auto device = std::make_unique<QBuffer>();
        device->setData(bytes);
        device->open(QIODevice::ReadOnly);
        auto handle = std::make_unique<TiffHandle>(*device, "r", fileName, limits.maxAllocation);
        if (!handle->isOpen())
            handle->fail(u"Cannot read " + name);
        // What libtiff reports about this page's directory counts for its rows, as on the
        // document's own handle; what it said about the first directory while opening does not.
        handle->clearError();
        if (index > 0 && !TIFFSetSubDirectory(handle->tiff(), offset))
            handle->fail(u"Cannot read " + name);
        std::unique_ptr<PageReader> reader = readerOf(*handle, name, limits);
        return std::unique_ptr<PageReader>(
            new DetachedTiffPage(std::move(device), std::move(handle), std::move(reader)));
    }

    void readRow(uchar *row) override { fReader->readRow(row); }
    QByteArray faxCodedData() override { return fReader->faxCodedData(); }

private:
    DetachedTiffPage(std::unique_ptr<QBuffer> device, std::unique_ptr<TiffHandle> handle,
                     std::unique_ptr<PageReader> reader)
        : PageReader(reader->Width(), reader->Height(), reader->RowForm(), reader->XDpi(),
                     reader->YDpi()),
          fDevice(std::move(device)), fHandle(std::move(handle)), fReader(std::move(reader))
    {}

    // In this order, so the reader goes before its handle and the handle before its device.
    std::unique_ptr<QBuffer> fDevice;
    std::unique_ptr<TiffHandle> fHandle;
    std::unique_ptr<PageReader> fReader;
};

// The bytes of the TIFF on a device, for handles of their own: a memory buffer's data, or a file
// mapped into memory while this lives. Null for any other device.
class SharedBytes
{
public:
    explicit SharedBytes(QIODevice &device) : fFile(qobject_cast<QFile *>(&device))
    {
        if (auto *buffer = qobject_cast<QBuffer *>(&device)) {
            fBytes = buffer->data();
            return;
        }
        const qint64 length = fFile && !fFile->isWritable() ? fFile->size() : 0;
        if (uchar *mapped = length > 0 ? fFile->map(0, length) : nullptr)
            fBytes =
                QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(length));
    }
    ~SharedBytes()
    {
        if (fFile && !fBytes.isNull())
            fFile->unmap(reinterpret_cast<uchar *>(const_cast<char *>(fBytes.constData())));
    }
    SharedBytes(const SharedBytes &) = delete;
    SharedBytes &operator=(const SharedBytes &) = delete;

    const QByteArray &Bytes() const { return fBytes; }

private:
    QFile *fFile;
    QByteArray fBytes;
};

class TiffDocument : public ImageDocument
{
public:
    // Where the bytes can be shared, this document reads them the way its pages do, so the
    // file is mapped once.
    TiffDocument(QIODevice &device, const QString &name, const FaxLimits &limits)
        : fShared(device), fBuffer(openBuffer(fShared.Bytes())),
          fHandle(fBuffer ? *fBuffer : device, "r", name, limits.maxAllocation), fLimits(limits)
    {
        if (fHandle.isOpen()) {
            fPageCount = int(std::min<tdir_t>(TIFFNumberOfDirectories(fHandle.tiff()), INT_MAX));
            fDamaged = fHandle.hasError();
        }
    }

    bool isOpen() const { return fHandle.isOpen(); }
    // A damaged chain of pages (pointing outside the file, or in a loop) fails the document
    // rather than giving fewer pages.
    void checkPages() const
    {
        if (fDamaged)
            fHandle.fail(u"Cannot read " + fHandle.Name());
    }
    QString openError() const { return fHandle.describe(u"Cannot read " + fHandle.Name()); }

    bool IndependentPages() const override { return fBuffer != nullptr; }

    std::unique_ptr<PageReader> nextPage() override
    {
        TIFF *tif = fHandle.tiff();
        const QString name = pageName(fHandle.Name(), fNext);
        fHandle.clearError();
        if (fNext > 0 && !TIFFReadDirectory(tif))
            fHandle.fail(u"Cannot read " + name);
        const int index = fNext++;
        if (!fBuffer)
            return readerOf(fHandle, name, fLimits);
        return DetachedTiffPage::open(fShared.Bytes(), fHandle.Name(), index,
                                      TIFFCurrentDirOffset(tif), name, fLimits);
    }

private:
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
    SharedBytes fShared;
    std::unique_ptr<QBuffer> fBuffer;
    TiffHandle fHandle;
    FaxLimits fLimits;
    bool fDamaged = false;
    int fNext = 0;
};

// The part that reads the images Qt reads, loaded the first time such an image comes. It stays
// loaded: its documents and pages run its code.
class QtImagePart
{
public:
    static const QtImagePart &instance()
    {
        static const QtImagePart part;
        return part;
    }

    bool reads(const QByteArray &format) const { return fFormats.contains(format); }

    // The document, or null when Qt cannot read the image.
    std::unique_ptr<ImageDocument> open(QIODevice &device, const QString &name,
                                        const QByteArray &format, const FaxLimits &limits) const
    {
        if (!fOpen)
            throw VelquinError(u"Cannot read " + name +
                               u": the part that reads images other than TIFF cannot be loaded (" +
                               fError + u')');
        return std::unique_ptr<ImageDocument>(fOpen(device, name, format, limits));
    }

private:
    QtImagePart()
    {
        QLibrary library(Folders::partsDir() + QString::fromUtf16(QtImagePartName));
        const auto formats =
            reinterpret_cast<QtImageFormatsFunction>(library.resolve(QtImageFormatsSymbol));
        fOpen = reinterpret_cast<OpenQtImageFunction>(library.resolve(OpenQtImageSymbol));
        if (formats && fOpen) {
            fFormats = formats();
        } else {
            fOpen = nullptr;
            fError = library.errorString();
        }
    }

    QByteArrayList fFormats;
    OpenQtImageFunction fOpen = nullptr;
    QString fError;
};

bool hasTiffSignature(const QByteArray &head)
{
    return head.startsWith(QByteArrayLiteral("II*\0")) ||
           head.startsWith(QByteArrayLiteral("MM\0*")) ||
           head.startsWith(QByteArrayLiteral("II+\0")) ||
           head.startsWith(QByteArrayLiteral("MM\0+"));
}

} // namespace

std::unique_ptr<ImageDocument> ImageDocument::open(QIODevice &device, const QString &name,
                                                   const QByteArray &extension,
                                                   const FaxLimits &limits)
{
    const QByteArray format = extension.toLower();
    const bool tiffByName = format == "tif" || format == "tiff";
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
    auto document = QtImagePart::instance().open(device, name, QByteArray(), limits);
    if (!document)
        throw VelquinError(name + u" is not an image file the converter can read");
    return document;
}

bool ImageDocument::isImage(QIODevice &device)
{
    if (!device.seek(0))
        return false;
    if (hasTiffSignature(device.peek(4)))
        return true;
    try {
        return QtImagePart::instance().open(device, QString(), QByteArray(), FaxLimits()) !=
               nullptr;
    } catch (const VelquinError &) {
        return false;
    }
}
