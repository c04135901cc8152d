#pragma once

#include "common/velquinerror.h"
#include "imaging/rowsource.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

// Bounds against corrupt or hostile input. A page larger than these is refused before anything
// is allocated for it.
struct FaxLimits
{
    int maxSide = 131072;                     // pixels, either side, of a source page
    qint64 maxPixels = qint64(1) << 30;       // per source page
    qint64 maxAllocation = qint64(256) << 20; // bytes, any single allocation of a reader

    // The fax image written, bounded by what real documents make, so that a small file whose
    // pages claim a tiny resolution cannot become gigabytes. A fax page is 1728 pixels wide; at
    // the fine resolution of 196 rows per inch an A4 page is 2292 rows, Letter 2156 and Legal
    // 2744. A page may be 32768 rows long: over 4 m at fine resolution. A document may have
    // 2000 pages, more than a day on a fax line, and in all as many pixels as 2000 Legal pages
    // at fine resolution. A page beyond these is refused before it is coded. The coded pages
    // may take 1 GiB in all, the bound Ghostscript's renders have too: a page of fine detail
    // (a checkerboard) codes to more bytes than it has pixels, so a small picture of many such
    // pages is stopped here.
    int maxFaxPages = 2000;
    int maxFaxPageRows = 32768;
    qint64 maxFaxPixels = qint64(2000) * 1728 * 2744;
    qint64 maxFaxBytes = qint64(1) << 30;
};

// One page of a document: its rows and the resolution it records (0 when it records none).
class PageReader : public RowSource
{
public:
    PageReader(int width, int height, Form form, double xDpi, double yDpi)
        : RowSource(width, height, form), m_xDpi(xDpi), m_yDpi(yDpi)
    {}
    double xDpi() const { return m_xDpi; }
    double yDpi() const { return m_yDpi; }

    // The page's coded data when it is stored in the fax form already (a TIFF page of one strip,
    // CCITT Group 3 one-dimensional coding with byte-aligned end-of-line codes, 1 bit, min-is-
    // white, most significant bit first): the bytes the fax writer makes of its rows. Empty for
    // every other page. Called before the first row is read.
    virtual QByteArray faxCodedData() { return {}; }

private:
    double m_xDpi;
    double m_yDpi;
};

// The pages of an image file or stream, delivered one at a time. TIFF is read with libtiff;
// every other format with Qt's image readers.
class ImageDocument
{
public:
    virtual ~ImageDocument() = default;

    int pageCount() const { return m_pageCount; }

    // The next page, in order. Throws VelquinError naming the page and the reason. Unless
    // independentPages(), the reader of the page before must no longer be in use.
    virtual std::unique_ptr<PageReader> nextPage() = 0;

    // Whether each page's reader stands on its own: it may be read on another thread while the
    // document opens later pages and other readers are read. A TIFF in a file or in memory
    // gives each page a libtiff handle of its own; a picture Qt reads is decoded whole first.
    virtual bool independentPages() const = 0;

    // Opens the image on device (positioned anywhere; read from its start). The format is the
    // one the extension names ("tif", "bmp"; empty for none) when the contents are of that
    // format, else the one the contents show. Throws VelquinError when no format fits.
    static std::unique_ptr<ImageDocument> open(QIODevice &device, const QString &name,
                                               const QByteArray &extension,
                                               const FaxLimits &limits);

    // Whether the device holds an image that open() reads by its contents (the first bytes and
    // what the format's header says; no page is decoded).
    static bool isImage(QIODevice &device);

protected:
    int m_pageCount = 0;
};

// Refuses a page larger than the limits: throws VelquinError naming it.
inline void checkPageSize(qint64 width, qint64 height, const FaxLimits &limits,
                          const QString &pageName)
{
    if (width < 1 || height < 1)
        throw VelquinError(pageName + u" has no pixels");
    if (width > limits.maxSide || height > limits.maxSide || width * height > limits.maxPixels)
        throw VelquinError(QStringLiteral("%1 is %2 x %3 pixels, larger than the converter accepts")
                               .arg(pageName)
                               .arg(width)
                               .arg(height));
}
