/*
 * Looks up a status code's caption and icon index in Status.ini, falling back to section "*"; the
 * free functions build the file's path, read a caption afresh per call, and add the code beside a
 * caption that is not the code's own.
 */
#include "statuscaptions.h"

#include "common/folders.h"

StatusCaptions::StatusCaptions(const QString &statusIniPath) : m_ini(statusIniPath) {}

StatusCaptions::Entry StatusCaptions::forStatus(qint32 code) const
{
    const QString caption = QStringLiteral("Caption");
    const QString imageIndex = QStringLiteral("ImageIndex");
    const QString section = QString::number(code);
    Entry entry{m_ini.readString(section, caption), m_ini.readInteger(section, imageIndex, 0),
                true};
    // An empty caption sends the whole entry, image index included, to the "*" section, marked as
    // not the code's own.
    if (entry.caption.isEmpty()) {
        const QString fallback = QStringLiteral("*");
        entry = {m_ini.readString(fallback, caption), m_ini.readInteger(fallback, imageIndex, 0),
                 false};
    }
    return entry;
}

QString statusIniPath()
{
    return Folders::ProgramDir() + QStringLiteral("ini/Status.ini");
}

QString GetStatusCaption(qint32 code, const QString &iniPath)
{
    return StatusCaptions(iniPath).forStatus(code).caption;
}

QString statusCodeText(qint32 code)
{
    return QStringLiteral("Status code %1").arg(code);
}

QString captionWithCode(const StatusCaptions::Entry &entry, qint32 code)
{
    if (entry.ownCaption)
        return entry.caption;
    // Neither the code nor "*" has a caption, so code 5 reads "Status code 5".
    if (entry.caption.isEmpty())
        return statusCodeText(code);
    return QStringLiteral("%1 (status code %2)").arg(entry.caption).arg(code);
}
