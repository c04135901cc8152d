#include "coverlayout.h"

#include "common/inifile.h"

#include <algorithm>

namespace CoverPage {

QString BaseName(int kind)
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

QPoint ReadCoord(const QString &text)
{
    const qsizetype comma = text.indexOf(u',');
    const QString xText = comma < 0 ? QString() : text.left(comma);
    const QString yText = comma < 0 ? text : text.mid(comma + 1);
    const auto part = [](const QString &number) {
        bool ok = false;
        const int value = number.trimmed().toInt(&ok, 10);
        return ok ? value : 0;
    };
    return {part(xText), part(yText)};
}

QPoint PagePosition(const IniFile &layout, const QString &key)
{
    const QPoint at = ReadCoord(layout.readString(QStringLiteral("Coord"), key));
    return {std::clamp(at.x(), 0, Width), std::clamp(at.y(), 0, Height)};
}

NoteArea ReadNoteArea(const IniFile &layout)
{
    NoteArea area;
    area.topLeft = PagePosition(layout, QStringLiteral("BodyText"));
    for (const char16_t *key : {u"BodyTextEnd", u"CompanyLine"}) {
        const QString name = QString::fromUtf16(key);
        if (!layout.valueExists(QStringLiteral("Coord"), name))
            continue;
        const int y = PagePosition(layout, name).y();
        if (y > area.topLeft.y())
            area.bottom = std::min(area.bottom, y);
    }
    return area;
}

QString LayoutFileName(const QString &programDir, int kind)
{
    return programDir + u"ini/" + BaseName(kind) + u".ini";
}

int NoteLinesThatFit(const QString &programDir, int kind)
{
    return ReadNoteArea(IniFile(LayoutFileName(programDir, kind))).LineCount();
}

} // namespace CoverPage
