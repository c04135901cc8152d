#include "registryentry.h"

#include <QSettings>

void WriteRegistryEntry(const QString &programFile)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velquin"),
                       QStringLiteral("Application"));
    const QString key = QStringLiteral("Postconverter/Executable File");
    // Every start passes here, most of them to hand over one file: write only what changed.
    if (settings.value(key).toString() != programFile)
        settings.setValue(key, programFile);
}
