/*
 * Reads the layout file of a cover kind: [Coord] positions are parsed as text, held on the page,
 * and combined into the band the note is drawn in. That band's height, divided by the line pitch,
 * is the line count the note dialog asks for.
 */
#include "coverlayout.h"

#include "common/inifile.h"

#include <algorithm>

namespace CoverPage {

QString baseName(int kind)
{
    switch (kind) {
    case 2:
        return QStringLiteral("Urgent");
    case 3:
        return QStringLiteral("Conf");
    default:
        return QStringLiteral("General");
    }
}

QPoint readCoord(const QString &text)
{
    const qsizetype comma = text.indexOf(u',');
    const QString xText = comma < 0 ? QString() : text.left(comma);
    // Without a comma x is empty and so 0: "300" gives (0, 300).
    const QString yText = comma < 0 ? text : text.mid(comma + 1);
    const auto part = [](const QString &number) {
        bool ok = false;
        // Blanks around a part are allowed, so " 12 , 40 " gives (12, 40).
        const int value = number.trimmed().toInt(&ok, 10);
        return ok ? value : 0;
    };
    return {part(xText), part(yText)};
}

QPoint pagePosition(const IniFile &layout, const QString &key)
{
    const QPoint at = readCoord(layout.readString(QStringLiteral("Coord"), key));
    return {std::clamp(at.x(), 0, Width), std::clamp(at.y(), 0, Height)};
}

NoteArea readNoteArea(const IniFile &layout)
{
    NoteArea area;
    area.topLeft = pagePosition(layout, QStringLiteral("BodyText"));
    // A key absent from the layout, or one at or above the note's top, leaves the bottom as it is.
    // With BodyText y 900, BodyTextEnd 1800 and CompanyLine 2000 the bottom is 1800, and (1800 -
    // 900) / 43 gives 20 lines.
    for (const char16_t *key : {u"BodyTextEnd", u"CompanyLine"}) {
        const QString name = QString::fromUtf16(key);
        if (!layout.valueExists(QStringLiteral("Coord"), name))
            continue;
        const int y = pagePosition(layout, name).y();
        if (y > area.topLeft.y())
            area.bottom = std::min(area.bottom, y);
    }
    return area;
}

QString layoutFileName(const QString &programDir, int kind)
{
    return programDir + u"ini/" + baseName(kind) + u".ini";
}

int noteLinesThatFit(const QString &programDir, int kind)
{
    return readNoteArea(IniFile(layoutFileName(programDir, kind))).lineCount();
}

} // namespace CoverPage
