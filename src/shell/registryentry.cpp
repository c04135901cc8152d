#include "registryentry.h"

#include "platform/regularfile.h"

#include <QSettings>

void WriteRegistryEntry(const QString &programFile)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velquin"),
                       QStringLiteral("Application"));
    // Settings read their file with a plain open, which waits on a pipe: a file that is there
    // and is no regular file is left alone, the entry unwritten.
    RegularFile current;
    if (!current.open(settings.fileName(), RegularFile::FinalLink::Follow) && !current.isMissing())
        return;
    const QString key = QStringLiteral("Postconverter/Executable File");
    // Every start passes here, most of them to hand over one file: write only what changed.
    if (settings.value(key).toString() != programFile)
        settings.setValue(key, programFile);
}
