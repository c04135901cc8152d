// The loadable part that reads the pages Qt reads (BMP, PNG, JPEG, GIF, ...): one whole image
// per page.
#include "common/velquinerror.h"
#include "imaging/pagereading.h"
#include "imaging/qtimageinput.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace {

// Holds one decoded picture and hands out its rows top to bottom: as packed bits with a set bit
// for black, or as one grey byte per pixel.
class QImagePageReader : public PageReader
{
public:
    static std::unique_ptr<QImagePageReader> make(QImage image)
    {
        // Qt's readers leave a picture that records no resolution at the default of a new
        // image, which follows the screen: that is no resolution of the picture's own.
        const QImage fresh(1, 1, QImage::Format_Mono);
        // Either resolution differing from a fresh image's default counts as recorded, and then
        // both are taken; 3780 dots per metre becomes 96.01 pixels per inch.
        const bool recorded = image.dotsPerMeterX() != fresh.dotsPerMeterX() ||
                              image.dotsPerMeterY() != fresh.dotsPerMeterY();
        const double xDpi = recorded ? sanePixelsPerInch(image.dotsPerMeterX() * 0.0254) : 0;
        const double yDpi = recorded ? sanePixelsPerInch(image.dotsPerMeterY() * 0.0254) : 0;
        Mode mode = Mode::Rgb;
        if (isBlackAndWhite(image)) {
            image = image.convertToFormat(QImage::Format_Mono);
            // After conversion the colour table is kept. When entry 1 is dark, set bits already
            // mean black and are copied; otherwise they are inverted.
            mode = qGray(image.color(1)) < 128 ? Mode::Bits : Mode::InvertedBits;
        } else if (image.format() == QImage::Format_Grayscale8) {
            mode = Mode::Grey;
        } else if (image.hasAlphaChannel()) {
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            mode = Mode::PremultipliedArgb;
        } else {
            image = image.convertToFormat(QImage::Format_RGB32);
        }
        // A conversion that cannot allocate yields a null image, so this is reported as running
        // out of memory.
        if (image.isNull())
            throw VelquinError(QStringLiteral("Not enough memory to convert the image"));
        return std::unique_ptr<QImagePageReader>(
            new QImagePageReader(std::move(image), mode, xDpi, yDpi));
    }

    void readRow(uchar *row) override
    {
        const uchar *line = m_image.constScanLine(m_row++);
        const int width = this->width();
        switch (m_mode) {
        case Mode::Bits:
        case Mode::InvertedBits: {
            const qsizetype bytes = rowBytes();
            for (qsizetype i = 0; i < bytes; ++i)
                row[i] = m_mode == Mode::Bits ? line[i] : uchar(~line[i]);
            // Inverting turns the padding bits beyond the width into ones, so they are cleared
            // again.
            clearTrailingBits(row, width);
            break;
        }
        case Mode::Grey:
            std::copy_n(line, width, row);
            break;
        case Mode::Rgb:
        case Mode::PremultipliedArgb: {
            const auto *pixels = reinterpret_cast<const QRgb *>(line);
            for (int x = 0; x < width; ++x) {
                const QRgb p = pixels[x];
                // Adding the uncovered share to each premultiplied channel lays the pixel over
                // white. A transparent pixel becomes 255 in each channel, which is white; black at
                // alpha 128 becomes 127, a mid grey.
                const int uncovered = m_mode == Mode::Rgb ? 0 : 255 - qAlpha(p);
                row[x] = luma(qRed(p) + uncovered, qGreen(p) + uncovered, qBlue(p) + uncovered);
            }
            break;
        }
        }
    }

private:
    // How readRow turns a scan line of m_image into a row.
    enum class Mode
    {
        Bits,
        InvertedBits,
        Grey,
        Rgb,
        PremultipliedArgb
    };

    // Only the two bit modes are bilevel. Colour pages are reported as grey because readRow
    // reduces them to luma.
    QImagePageReader(QImage image, Mode mode, double xDpi, double yDpi)
        : PageReader(image.width(), image.height(),
                     mode == Mode::Bits || mode == Mode::InvertedBits ? Form::Bilevel : Form::Grey,
                     xDpi, yDpi),
          m_image(std::move(image)), m_mode(mode)
    {}

    static bool isBlackAndWhite(const QImage &image)
    {
        // Only a 1-bit image whose two palette entries are exactly black and white takes the bit
        // path. Any other two-tone palette goes through the grey or colour path.
        if (image.format() != QImage::Format_Mono && image.format() != QImage::Format_MonoLSB)
            return false;
        if (image.colorCount() != 2)
            return false;
        const QRgb a = image.color(0);
        const QRgb b = image.color(1);
        const QRgb black = qRgb(0, 0, 0);
        const QRgb white = qRgb(255, 255, 255);
        return (a == black && b == white) || (a == white && b == black);
    }

    QImage m_image;
    Mode m_mode;
    int m_row = 0;
};

class QtImageDocument : public ImageDocument
{
public:
    QtImageDocument(QIODevice &device, const QString &name, const QByteArray &format,
                    const FaxLimits &limits)
        : m_reader(&device, format), m_name(name), m_limits(limits)
    {
        // With an extension, only that format is tried. Contents of another format then fail
        // canRead, the page count stays 0 and the caller gets nullptr.
        if (format.isEmpty())
            m_reader.setDecideFormatFromContent(true);
        else
            m_reader.setAutoDetectImageFormat(false);
        if (m_reader.canRead())
            m_pageCount = std::max(1, m_reader.imageCount());
    }

    bool isOpen() const { return m_pageCount > 0; }

    bool independentPages() const override { return true; }

    std::unique_ptr<PageReader> nextPage() override
    {
        const QString name = pageName(m_name, m_next++);
        // The header's size is checked before decoding, so an oversized page is refused before its
        // pixels are allocated. The decoded size is checked again in case the header gives none or
        // differs.
        const QSize declared = m_reader.size();
        if (declared.isValid())
            checkPageSize(declared.width(), declared.height(), m_limits, name);
        QImage image;
        if (!m_reader.read(&image))
            throw VelquinError(u"Cannot read " + name + u": " + m_reader.errorString());
        checkPageSize(image.width(), image.height(), m_limits, name);
        return QImagePageReader::make(std::move(image));
    }

private:
    QImageReader m_reader;
    QString m_name;
    FaxLimits m_limits;
    int m_next = 0;
};

} // namespace

extern "C" Q_DECL_EXPORT QByteArrayList velquinQtImageFormats()
{
    // The formats this part can read, for the caller to match against an extension.
    return QImageReader::supportedImageFormats();
}

extern "C" Q_DECL_EXPORT ImageDocument *velquinOpenQtImage(QIODevice &device, const QString &name,
                                                           const QByteArray &format,
                                                           const FaxLimits &limits)
{
    auto document = std::make_unique<QtImageDocument>(device, name, format, limits);
    // The caller takes ownership; nullptr when the device held no image the reader could read.
    return document->isOpen() ? document.release() : nullptr;
}
