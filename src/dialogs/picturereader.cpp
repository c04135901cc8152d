#include "picturereader.h"

#include "common/picturefile.h"
#include "common/velquinerror.h"

#include <QBuffer>
#include <QImageReader>

QImage ReadPicture(const QString &fileName, QString *error)
{
    QString reason;
    QImage picture;
    try {
        QBuffer bytes;
        bytes.setData(PictureFile::read(fileName));
        bytes.open(QIODevice::ReadOnly);
        QImageReader reader(&bytes);
        picture = reader.read();
        if (picture.isNull())
            reason = QStringLiteral("Cannot read the picture \"%1\": %2")
                         .arg(fileName, reader.errorString());
    } catch (const VelquinError &e) {
        reason = e.message();
    } catch (const std::bad_alloc &) {
        reason = QStringLiteral("Not enough memory to read the picture \"%1\".").arg(fileName);
    }
    if (error)
        *error = reason;
    return picture;
}
