#include "savefile.h"

#include <QSaveFile>

namespace SaveFile {

bool write(QFileDevice &file, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qint64 written = file.write(bytes.data(), bytes.size());
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

bool commit(QSaveFile &file)
{
    // The first flush that falls short says nothing of why; the second fails with the reason.
    if (!file.flush() && !file.flush())
        return false;
    return file.commit();
}

QString errorString(QSaveFile &file)
{
    // A write that fell short leaves its rest buffered, and the system's reason for the next.
    if (file.isOpen() && file.error() != QFileDevice::NoError)
        file.flush();
    return file.errorString();
}

} // namespace SaveFile
