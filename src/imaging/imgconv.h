#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// Fax image conversion. Every image that leaves the client has one form, the one a fax machine
// takes: a TIFF with all pages of the source in order, each page bilevel (1 bit per sample,
// photometric min-is-white), CCITT Group 3 one-dimensional coding, 1728 pixels wide, at 204
// pixels per inch across and 196 rows per inch (fine resolution), resolution unit inch.
//
// The conversion goes page by page (read one page, resample, reduce to 1 bit, encode, write),
// a few pages at a time on as many threads as the machine has cores, the pages written in
// order; a document of any length needs the memory of a few pages, not of the document.
//
// Each page on its own: its width becomes the 1728 pixels of the fax line and its length on
// paper stays what its own resolution says (an A4 page becomes 2292 rows, Letter 2156, Legal
// 2744). A page that records no resolution has square pixels, its width spanning the fax line.
// A page already in the fax form (1728 wide at 204 x 196 or at the standard 204 x 98) keeps
// its rows, and, when stored as one strip of that coding, its coded data byte for byte.

// A source whose fax image would be larger than real documents make (more than 2000 pages, a
// page longer than 32768 rows, or more pixels than 2000 long pages: see FaxLimits) is refused
// with the reason when the conversion comes to the page that passes a bound; what was written
// of it is removed.

// The design's routines report a failed conversion by their result: they write an exception
// report and return false, and nothing else leaves them. The conversions below them
// (convertFileToFax and the rest) throw instead.

// Converts the image file at sourcePath (TIFF, or a format Qt reads such as BMP or PNG; the
// format is taken from the extension, else from the contents) into the fax TIFF at targetPath.
// Bilevel pages are resampled by black-on-white projection: a target pixel is black when any
// source pixel under it is black, so thin strokes survive a reduction. Grey and colour pages are
// area-averaged. Returns false on failure; the target is then left as it was (it is written
// through a temporary file that replaces it only when the conversion succeeds).
bool ConvertTiffToFax(const QString &sourcePath, const QString &targetPath);

// The same conversion from the bytes of an image (a BMP cover page, or any format Qt reads) into
// the bytes of a fax TIFF. Resampling uses a triangle filter on every page, bilevel or not.
// On failure returns false and leaves target empty.
bool ConvertStreamToFax(const QByteArray &source, QByteArray &target);

// The number of pages (image directories) of a TIFF file. Throws VelquinError naming the file
// and the reason when it cannot be opened or is not a readable TIFF.
int CountTiffPages(const QString &path);

// Writes a one-page TIFF at targetPath holding page pageIndex (from 0) of the TIFF at
// sourcePath. The page's directory entries and its strip data are copied byte for byte in the
// source's byte order, without decoding; only the offsets that place them in the new file
// change. Throws VelquinError naming the file and the reason when the source cannot be read, the
// page does not exist or the target cannot be written.
void ExtractTiffPage(const QString &sourcePath, const QString &targetPath, int pageIndex);

// The conversions for callers that tell the user why one failed. Each returns the number of
// pages written; a failure writes an exception report and throws VelquinError with one line
// naming the file and the reason ("Not enough memory to convert the image" when memory ran out).

// ConvertTiffToFax, throwing.
int convertFileToFax(const QString &sourcePath, const QString &targetPath);
// ConvertStreamToFax, throwing: the bytes of the fax TIFF.
QByteArray convertBytesToFax(const QByteArray &source);
// The fax as its recipient gets it, written at targetPath as one fax TIFF: the pages of the
// image `first` (such as a cover page already converted by convertBytesToFax) followed by every
// page of the fax image file at imagePath. Pages already in the fax form, as converted ones
// are, pass unchanged. The target is replaced only when the
// whole fax has been written.
int joinFaxImages(const QByteArray &first, const QString &imagePath, const QString &targetPath);
// convertFileToFax on a source the caller has opened for reading (such as a file checked before
// it is read); sourcePath names it in messages and gives the format its extension suggests.
// Every call keeps its own state, so calls may run on several threads at once.
int convertDeviceToFax(QIODevice &source, const QString &sourcePath, const QString &targetPath);
