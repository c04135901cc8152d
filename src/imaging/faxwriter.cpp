#include "faxwriter.h"

#include "common/velquinerror.h"

#include <algorithm>
#include <vector>

FaxTiffWriter::FaxTiffWriter(QIODevice &target, const QString &name, qint64 maxSingleAlloc)
    : fHandle(target, "w", name, maxSingleAlloc)
{
    if (!fHandle.isOpen())
        fHandle.fail(u"Cannot write " + name);
}

void FaxTiffWriter::writePage(RowSource &rows, double xDpi, double yDpi, int pageIndex,
                              int pageCount)
{
    TIFF *tif = fHandle.tiff();
    const auto height = uint32_t(rows.Height());
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rows.Width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(GROUP3OPT_FILLBITS));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(xDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(yDpi));
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(std::min(pageIndex, 0xFFFF)),
                 uint16_t(std::min(pageCount, 0xFFFF)));

    const QString page = fHandle.Name() + u" page " + QString::number(pageIndex + 1);
    std::vector<uchar> row(size_t(rows.rowBytes()));
    for (uint32_t y = 0; y < height; ++y) {
        rows.readRow(row.data());
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
            fHandle.fail(u"Cannot write " + page);
    }
    if (!TIFFWriteDirectory(tif))
        fHandle.fail(u"Cannot write " + page);
}

void FaxTiffWriter::finish()
{
    fHandle.close();
}
