#include "privatefile.h"

#include <QSaveFile>

namespace PrivateFile {

bool openForWriting(QSaveFile &file)
{
    // The permissions go to the temporary file, and with it to the file it becomes.
    return file.open(QIODevice::WriteOnly) && file.setPermissions(FileMode);
}

} // namespace PrivateFile
