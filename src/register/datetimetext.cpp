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
    : m_locale(locale), m_dateFormat(locale.dateFormat(QLocale::ShortFormat)),
      m_timeFormat(withoutTimeZone(locale.timeFormat(QLocale::LongFormat)))
{}

QString DateTimeText::text(const QDateTime &dateTime) const
{
    if (!dateTime.isValid())
        return {};
    const QString date = m_locale.toString(dateTime.date(), m_dateFormat);
    const QTime time = dateTime.time();
    if (time == QTime(0, 0))
        return date;
    return date + u' ' + m_locale.toString(time, m_timeFormat);
}
