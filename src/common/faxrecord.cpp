#include "faxrecord.h"

#include "platform/codepage.h"

QString fitToStringField(QStringView value, int size)
{
    // The round trip comes first: it turns each character, a surrogate pair included, into one
    // unit, so the cut then counts characters as the 8-bit field does.
    QString text = CodePage::toUnicode(CodePage::fromUnicode(value));
    text.truncate(size);
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            c = u'?';
    }
    return text;
}

FaxRecord fitToFields(FaxRecord record)
{
    record.recip = fitToStringField(record.recip, RegisterFields[0].size);
    record.subject = fitToStringField(record.subject, RegisterFields[2].size);
    record.correlation = fitToStringField(record.correlation, RegisterFields[4].size);
    record.serverip = fitToStringField(record.serverip, RegisterFields[5].size);
    // The file holds four-digit years with the UTC offset of the moment.
    QDateTime &submitted = record.submitted;
    if (submitted.isValid() && submitted.date().year() >= 1 && submitted.date().year() <= 9999)
        submitted = submitted.toOffsetFromUtc(submitted.offsetFromUtc());
    else
        submitted = QDateTime();
    return record;
}
