#include "singlelinevalidator.h"

#include <QRegularExpression>

QValidator::State SingleLineValidator::validate(QString &input, int &pos) const
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n]"));
    const qsizetype firstBreak = input.indexOf(lineBreak);
    if (firstBreak < 0)
        return Acceptable;
    // The text before the cursor ends with what was just inserted; of that, only the part
    // before its first line break stays. Text after the cursor was there before.
    const qsizetype insertedEnd = std::max<qsizetype>(pos, firstBreak);
    QString after = input.mid(insertedEnd);
    const qsizetype laterBreak = after.indexOf(lineBreak);
    if (laterBreak >= 0)
        after.truncate(laterBreak);
    input = input.left(firstBreak) + after;
    pos = int(firstBreak);
    return Acceptable;
}
