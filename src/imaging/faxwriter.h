#pragma once

#include "imaging/rowsource.h"
#include "imaging/tiffhandle.h"

// Writes the fax TIFF: one directory per page, each page one strip of CCITT Group 3
// one-dimensional (Modified Huffman) coding with byte-aligned end-of-line codes, 1 bit per
// sample, photometric min-is-white. Rows are encoded as they come, so a page is never held
// whole.
class FaxTiffWriter
{
public:
    FaxTiffWriter(QIODevice &target, const QString &name, qint64 maxSingleAlloc);

    // Encodes every row of a bilevel row source as the next page.
    void writePage(RowSource &rows, double xDpi, double yDpi, int pageIndex, int pageCount);
    // Completes the file; throws VelquinError when it cannot be written.
    void finish();

private:
    TiffHandle fHandle;
};
