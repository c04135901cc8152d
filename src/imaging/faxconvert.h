#pragma once

#include "imaging/imagedocument.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// The conversion behind ConvertTiffToFax and ConvertStreamToFax, on devices. Throws
// VelquinError (or std::bad_alloc) on failure; what was written to target is then incomplete.
namespace FaxConvert {

inline constexpr int FaxWidth = 1728;

enum class Filter
{
    Projection, // bilevel pages by black-on-white projection, others by area averaging
    Triangle,   // every page by a triangle filter
};

// Converts every page of the image on source (named sourceName in messages; extension is the
// format its name suggests, empty for none) into the fax TIFF written on target. Returns the
// number of pages written. Pages are converted on up to `threads` threads at once (0: as many
// as the machine has cores); the fax image is the same, byte for byte, for every number.
int convert(QIODevice &source, const QString &sourceName, const QByteArray &extension,
            QIODevice &target, const QString &targetName, Filter filter,
            const FaxLimits &limits = FaxLimits(), int threads = 0);

// The same conversion of the pages of a document already open.
int convert(ImageDocument &document, const QString &sourceName, QIODevice &target,
            const QString &targetName, Filter filter, const FaxLimits &limits = FaxLimits(),
            int threads = 0);

} // namespace FaxConvert
