/*
 * Reads installation pictures and checks Windows bitmaps for truncation before any picture reader
 * sees them. read takes the bytes from ClientFile and throws when bitmapShortfall names a
 * shortfall. bitmapShortfall reads just enough of the file header and the core or info header to
 * compute where the pixel data end, and compares that with the byte count.
 */
#include "picturefile.h"

#include "common/clientfile.h"
#include "common/velquinerror.h"

#include <QtEndian>

#include <cstdlib>

namespace PictureFile {

namespace {

// The bitmap header's compression values.
constexpr quint32 Rgb = 0;
constexpr quint32 Rle8 = 1;
constexpr quint32 Rle4 = 2;
constexpr quint32 BitFields = 3;
constexpr quint32 AlphaBitFields = 6;

constexpr qsizetype FileHeaderSize = 14;
constexpr quint32 CoreHeaderSize = 12;
constexpr quint32 InfoHeaderSize = 40;

} // namespace

QString bitmapShortfall(const QByteArray &bytes)
{
    // Bytes without the BM signature pass untouched.
    if (!bytes.startsWith("BM"))
        return {};
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    // 18 bytes are needed to read both the pixel offset and the header size.
    if (size < FileHeaderSize + 4)
        return QStringLiteral("its header is cut short");
    const quint32 offset = qFromLittleEndian<quint32>(data + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(data + 14);
    qint64 width = 0;
    qint64 height = 0;
    quint32 bitCount = 0;
    quint32 compression = Rgb;
    quint32 imageSize = 0;
    // The 12-byte core header holds 16-bit sizes and no compression; an info header of 40 bytes or
    // more holds signed 32-bit sizes.
    if (headerSize == CoreHeaderSize && size >= FileHeaderSize + CoreHeaderSize) {
        width = qFromLittleEndian<quint16>(data + 18);
        height = qFromLittleEndian<quint16>(data + 20);
        bitCount = qFromLittleEndian<quint16>(data + 24);
    } else if (headerSize >= InfoHeaderSize && size >= FileHeaderSize + InfoHeaderSize) {
        width = std::llabs(qFromLittleEndian<qint32>(data + 18));
        height = std::llabs(qFromLittleEndian<qint32>(data + 22)); // negative: top-down rows
        bitCount = qFromLittleEndian<quint16>(data + 28);
        compression = qFromLittleEndian<quint32>(data + 30);
        imageSize = qFromLittleEndian<quint32>(data + 34);
    } else {
        return QStringLiteral("its header is cut short");
    }

    qint64 needed = 0;
    if (compression == Rgb || compression == BitFields || compression == AlphaBitFields) {
        // Each row is padded to whole 32-bit words.
        const qint64 stride = (width * bitCount + 31) / 32 * 4;
        // Comparing height with size / stride rejects a huge height before stride * height is
        // formed; any such height needs more bytes than the file holds anyway.
        if (stride > 0 && height > size / stride)
            return QStringLiteral("its pixels need more than the %1 bytes the file holds")
                .arg(size);
        needed = offset + stride * height;
    } else if (compression == Rle8 || compression == Rle4) {
        // Run-length rows have no fixed size; the header says how many bytes they take.
        needed = qint64(offset) + imageSize;
    }
    // Other compression values leave needed at 0 and are never refused.
    if (needed > size)
        return QStringLiteral("its pixels need %1 bytes, the file holds %2").arg(needed).arg(size);
    return {};
}

QByteArray read(const QString &fileName)
{
    QByteArray bytes = ClientFile::readExisting(fileName);
    const QString shortfall = bitmapShortfall(bytes);
    if (!shortfall.isEmpty())
        throw VelquinError(
            QStringLiteral("The picture \"%1\" is cut short: %2.").arg(fileName, shortfall));
    return bytes;
}

} // namespace PictureFile
