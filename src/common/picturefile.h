#pragma once

#include <QByteArray>
#include <QString>

// The picture files of the installation: the cover page backgrounds and previews (dib/*.bmp) and
// the logo. They are read as ClientFile reads every file, and a Windows bitmap whose pixels are
// cut short is refused: the picture readers would take it and fill the missing rows with black.
namespace PictureFile {

// The file's bytes. Throws VelquinError naming the file when it is missing, is no regular file,
// is larger than ClientFile::MaxSize, or is a Windows bitmap cut short.
QByteArray read(const QString &fileName);

// Why the bytes of a Windows bitmap cannot be all of it ("its pixels need 8000 bytes, the file
// holds 5000"); empty when they can, or when they are no Windows bitmap (the readers judge
// those).
QString bitmapShortfall(const QByteArray &bytes);

} // namespace PictureFile
