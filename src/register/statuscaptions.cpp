#include "statuscaptions.h"

#include "common/folders.h"

TStatusCaptions::TStatusCaptions(const QString &statusIniPath) : fIni(statusIniPath) {}

TStatusCaptions::Entry TStatusCaptions::ForStatus(qint32 code) const
{
    const QString caption = QStringLiteral("Caption");
    const QString imageIndex = QStringLiteral("ImageIndex");
    const QString section = QString::number(code);
    Entry entry{fIni.readString(section, caption), fIni.readInteger(section, imageIndex, 0)};
    if (entry.caption.isEmpty()) {
        const QString fallback = QStringLiteral("*");
        entry = {fIni.readString(fallback, caption), fIni.readInteger(fallback, imageIndex, 0)};
    }
    return entry;
}

QString StatusIniPath()
{
    return Folders::ProgramDir() + QStringLiteral("ini/Status.ini");
}

QString GetStatusCaption(qint32 code, const QString &statusIniPath)
{
    return TStatusCaptions(statusIniPath).ForStatus(code).caption;
}
