#include "platform.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace Platform {

QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString userKey()
{
    return QString::number(getuid());
}

} // namespace Platform
