#include "datetimetext.h"

namespace {

// The locale's long time format without its time zone name ("t"), which the regional long
// time of a desktop does not show.
QString withoutTimeZone(const QString &format)
{
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        result.append(c);
    }
    return result.trimmed();
}

} // namespace

DateTimeText::DateTimeText(const QLocale &locale)
    : fLocale(locale), fDateFormat(locale.dateFormat(QLocale::ShortFormat)),
      fTimeFormat(withoutTimeZone(locale.timeFormat(QLocale::LongFormat)))
{}

QString DateTimeText::Text(const QDateTime &dateTime) const
{
    if (!dateTime.isValid())
        return {};
    const QString date = fLocale.toString(dateTime.date(), fDateFormat);
    const QTime time = dateTime.time();
    if (time == QTime(0, 0))
        return date;
    return date + u' ' + fLocale.toString(time, fTimeFormat);
}
