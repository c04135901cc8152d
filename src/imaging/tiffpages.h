#pragma once

#include <QString>

class QIODevice;

// The page structure of a TIFF read without libtiff's decoding: the chain of image file
// directories (classic TIFF and BigTIFF, either byte order), walked with bounds checks; a
// chain that loops back to an earlier directory ends there, as libtiff reads it.
namespace TiffPages {

// The number of image directories. Throws VelquinError "<name> ...: <reason>" when the device
// does not hold a TIFF or the chain of directories is damaged.
int count(QIODevice &source, const QString &name);

// Writes to target a one-page TIFF with page pageIndex (from 0) of source: the same header
// form and byte order, the page's directory entries and strip (or tile) data copied byte for
// byte. Only the offsets that place values and strips in the new file change; entries that
// point at other directories (sub-images, Exif, GPS) or at free space are left out, as they
// would point into a file that is not there. Throws VelquinError when the page does not exist,
// is damaged, or the target cannot be written.
void extract(QIODevice &source, const QString &name, int pageIndex, QIODevice &target,
             const QString &targetName);

} // namespace TiffPages
