#include "textutil.h"

#include "common/clientfile.h"
#include "platform/codepage.h"

#include <QRegularExpression>

bool AllCharsIn(QStringView text, QStringView charSet)
{
    for (const QChar c : text) {
        if (!charSet.contains(c))
            return false;
    }
    return true;
}

QString trimBlanksAndControls(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return text.sliced(begin, end - begin).toString();
}

QStringList textLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList readTextFileLines(const QString &fileName)
{
    return textLines(CodePage::decodeText(ClientFile::readExisting(fileName)).text);
}
