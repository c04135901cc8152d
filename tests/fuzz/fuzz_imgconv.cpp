// libFuzzer target for everything that reads an untrusted image: the conversion with both
// filters (libtiff and Qt readers, resampling, 1-bit reduction, G3 writing) and the page
// counting and extraction that parse TIFF structure themselves.
#include "common/velquinerror.h"
#include "imaging/faxconvert.h"
#include "imaging/tiffpages.h"

#include <QBuffer>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // Smaller pages than the real limits keep each run short.
    FaxLimits limits;
    limits.maxSide = 1 << 14;
    limits.maxPixels = qint64(1) << 22;
    limits.maxAllocation = qint64(64) << 20;

    for (const auto filter : {FaxConvert::Filter::Projection, FaxConvert::Filter::Triangle}) {
        QBuffer source;
        source.setData(bytes);
        source.open(QIODevice::ReadOnly);
        QByteArray written;
        QBuffer target(&written);
        target.open(QIODevice::ReadWrite);
        try {
            FaxConvert::convert(source, QStringLiteral("input"), QByteArrayLiteral("tif"), target,
                                QStringLiteral("output"), filter, limits);
        } catch (const VelquinError &) {
        }
    }

    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    try {
        const int pages = TiffPages::count(source, QStringLiteral("input"));
        QByteArray page;
        QBuffer target(&page);
        target.open(QIODevice::WriteOnly);
        TiffPages::extract(source, QStringLiteral("input"), pages - 1, target,
                           QStringLiteral("page"));
    } catch (const VelquinError &) {
    }
    return 0;
}
