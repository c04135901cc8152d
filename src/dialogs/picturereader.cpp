/*
 * Reads the file's bytes through PictureFile::read into a memory buffer and decodes them with
 * QImageReader, which detects the format from the bytes; a null image becomes a VelquinError
 * carrying the reader's error text.
 */
#include "picturereader.h"

#include "common/picturefile.h"
#include "common/velquinerror.h"

#include <QBuffer>
#include <QImageReader>

QImage ReadPicture(const QString &fileName)
{
    QBuffer bytes;
    bytes.setData(PictureFile::read(fileName));
    bytes.open(QIODevice::ReadOnly);
    QImageReader reader(&bytes);
    QImage picture = reader.read();
    if (picture.isNull())
        throw VelquinError(QStringLiteral("Cannot read the picture \"%1\": %2")
                               .arg(fileName, reader.errorString()));
    return picture;
}
