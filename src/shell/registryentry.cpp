#include "registryentry.h"

#include "platform/regularfile.h"

#include <QSettings>
#include <QStandardPaths>

void WriteRegistryEntry(const QString &programFile)
{
    // The user's settings store for Velquin\Application: where the user-scope native settings
    // live on Linux. Settings read their file as soon as they are made, with a plain open that
    // waits on a pipe: a file there that is no regular file is left alone, the entry unwritten.
    const QString fileName =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/Velquin/Application.conf");
    RegularFile current;
    if (!current.open(fileName, RegularFile::FinalLink::Follow) && !current.isMissing())
        return;
    QSettings settings(fileName, QSettings::NativeFormat);
    const QString key = QStringLiteral("Postconverter/Executable File");
    // Every start passes here, most of them to hand over one file: write only what changed.
    if (settings.value(key).toString() != programFile)
        settings.setValue(key, programFile);
}
