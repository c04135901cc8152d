/*
 * Small text helpers used across the program: checking a text against a character set, trimming
 * and removing control characters, guarding spreadsheet cells against formulas and undoing that
 * guard, and splitting file contents into lines whatever their line ends. readTextFileLines chains
 * ClientFile's read, CodePage decoding and textLines.
 */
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
    // Every code unit up to U+0020 counts, so tabs, line breaks and the other C0 controls go with
    // the blanks. DEL and the C1 controls stay.
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return text.sliced(begin, end - begin).toString();
}

QString withoutControls(QStringView text, QStringView keep)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // keep is tested first, so a tab listed in keep stays a tab instead of becoming a blank.
        if (keep.contains(c))
            out += c;
        else if (c == u'\t' || c == u'\n' || c == u'\r')
            out += u' ';
        else if (c.category() != QChar::Other_Control)
            out += c;
    }
    return out;
}

namespace {

bool startsAsFormula(QStringView text)
{
    static constexpr QStringView Leads = u"=+-@\t\r";
    return !text.isEmpty() && Leads.contains(text.front());
}

} // namespace

QString spreadsheetCell(const QString &text)
{
    return startsAsFormula(text) ? u'\'' + text : text;
}

QString fromSpreadsheetCell(const QString &cell)
{
    // A quote is removed only when a formula lead follows it, so "'hello" keeps its quote.
    // spreadsheetCell("=1") gives "'=1", and this gives "=1" back.
    return cell.startsWith(u'\'') && startsAsFormula(QStringView(cell).sliced(1)) ? cell.sliced(1)
                                                                                  : cell;
}

QStringList textLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineBreak);
    // Splitting "a\nb\n" gives "a", "b" and "". Only that last empty piece goes, so an empty text
    // yields an empty list.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList readTextFileLines(const QString &fileName)
{
    return textLines(CodePage::decodeText(ClientFile::readExisting(fileName)).text);
}
