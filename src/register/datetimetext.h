#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// A date and time as the user's regional settings write it: the short date, then the long
// time, the time left out when it is exactly midnight. The formats are taken from the locale
// once, when the object is made, so many rows are written cheaply.
class DateTimeText
{
public:
    explicit DateTimeText(const QLocale &locale = QLocale());

    // The wall-clock date and time the value holds (for a register row, the time as recorded);
    // empty for an invalid value.
    QString text(const QDateTime &dateTime) const;

    friend bool operator==(const DateTimeText &, const DateTimeText &) = default;

private:
    QLocale m_locale;
    QString m_dateFormat;
    QString m_timeFormat;
};
