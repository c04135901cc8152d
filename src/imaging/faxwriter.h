#pragma once

#include "imaging/rowsource.h"
#include "imaging/tiffhandle.h"

#include <QByteArray>

// One page of the fax image, coded: CCITT Group 3 one-dimensional (Modified Huffman) coding with
// byte-aligned end-of-line codes, 1 bit per sample, photometric min-is-white, in one strip.
struct CodedFaxPage
{
    QByteArray data;
    int width = 0;
    int height = 0;
    double xDpi = 0;
    double yDpi = 0;
};

// Writes the fax TIFF: one directory per page, each page one strip of coded data. A page is
// coded apart from the file (encode), so pages can be coded on several threads at once while
// one writer puts them into the file in order.
class FaxTiffWriter
{
public:
    FaxTiffWriter(QIODevice &target, const QString &name, qint64 maxSingleAlloc);

    // Codes every row of a bilevel row source as they come, so a page is never held whole.
    // Runs on any thread.
    static QByteArray encode(RowSource &rows);

    // Writes the next page.
    void writePage(const CodedFaxPage &page, int pageIndex, int pageCount);
    // Completes the file; throws VelquinError when it cannot be written.
    void finish();

private:
    TiffHandle m_handle;
};
