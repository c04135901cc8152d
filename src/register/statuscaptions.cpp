#include "statuscaptions.h"

#include "common/folders.h"

StatusCaptions::StatusCaptions(const QString &statusIniPath) : fIni(statusIniPath) {}

StatusCaptions::Entry StatusCaptions::ForStatus(qint32 code) const
{
    const QString caption = QStringLiteral("Caption");
    const QString imageIndex = QStringLiteral("ImageIndex");
    const QString section = QString::number(code);
    Entry entry{fIni.readString(section, caption), fIni.readInteger(section, imageIndex, 0), true};
    if (entry.caption.isEmpty()) {
        const QString fallback = QStringLiteral("*");
        entry = {fIni.readString(fallback, caption), fIni.readInteger(fallback, imageIndex, 0),
                 false};
    }
    return entry;
}

QString StatusIniPath()
{
    return Folders::ProgramDir() + QStringLiteral("ini/Status.ini");
}

QString GetStatusCaption(qint32 code, const QString &statusIniPath)
{
    return StatusCaptions(statusIniPath).ForStatus(code).caption;
}

QString StatusCodeText(qint32 code)
{
    return QStringLiteral("Status code %1").arg(code);
}

QString CaptionWithCode(const StatusCaptions::Entry &entry, qint32 code)
{
    if (entry.ownCaption)
        return entry.caption;
    if (entry.caption.isEmpty())
        return StatusCodeText(code);
    return QStringLiteral("%1 (status code %2)").arg(entry.caption).arg(code);
}
