// libFuzzer target for everything that reads an untrusted image: the conversion with both
// filters (libtiff and Qt readers, resampling, 1-bit reduction, G3 writing) and the page
// counting and extraction that parse TIFF structure themselves, run on a file as the sending
// code runs them. Run it under a memory limit (-rss_limit_mb, -malloc_limit_mb): a reader that
// trusts a size in the file shows up as an allocation over the limit.
#include "common/velquinerror.h"
#include "imaging/faxconvert.h"
#include "imaging/imgconv.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryFile>

#include <cstdint>
#include <cstdlib>

namespace {

// The input file and the extracted page, made once and rewritten for every input.
struct Files
{
    Files()
    {
        if (!input.open() || !page.open())
            std::abort();
        input.close();
        page.close();
    }
    QTemporaryFile input;
    QTemporaryFile page;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // Smaller pages than the real limits keep each run short.
    FaxLimits limits;
    limits.maxSide = 1 << 14;
    limits.maxPixels = qint64(1) << 22;
    limits.maxAllocation = qint64(64) << 20;
    limits.maxFaxPageRows = 1 << 12;
    limits.maxFaxPixels = qint64(1) << 24;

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

    static Files files;
    QFile input(files.input.fileName());
    if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        input.write(bytes) != bytes.size())
        std::abort();
    input.close();
    try {
        const int pages = CountTiffPages(files.input.fileName());
        ExtractTiffPage(files.input.fileName(), files.page.fileName(), pages - 1);
    } catch (const VelquinError &) {
    }
    return 0;
}
