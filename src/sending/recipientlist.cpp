/*
 * Splits and builds recipient entries, and keeps the list's entries next to a count per
 * case-folded entry. AddRecipient refuses an entry already counted, while appendRaw always adds
 * and raises the count, so removeAt takes duplicates away one at a time. LoadBroadcastList runs
 * each file line through CleanNumber or its "=" split, then through AddRecipient or appendRaw.
 */
#include "recipientlist.h"

#include "common/textutil.h"

namespace {

constexpr int MaxCodeLength = 1000;
constexpr int MaxListNameLength = 20;

QString withoutBlanks(QString text)
{
    return text.remove(u' ');
}

bool isNumber(const QString &number)
{
    return !number.isEmpty() && AllCharsIn(number, Digits);
}

} // namespace

QString NumberPart(const QString &entry)
{
    // section(u'@', 0, 0) gives the whole entry when there is no "@"; "555 0100@Ann" gives
    // "5550100".
    return withoutBlanks(entry.section(u'@', 0, 0));
}

QString NamePart(const QString &entry)
{
    const qsizetype at = entry.indexOf(u'@');
    return at < 0 ? QString() : entry.mid(at + 1, MaxCodeLength);
}

QString CleanNumber(const QString &line)
{
    QString number;
    number.reserve(line.size());
    for (const QChar c : line) {
        if (c != u'-' && c != u'.' && c != u' ' && c != u'(' && c != u')')
            number.append(c);
    }
    return number;
}

QString RecordedRecipient(int entryCount, const QString &numberPart, const QString &toName)
{
    // The number part and the To field are ignored then: three entries give "3-Numbers@Broadcast".
    if (entryCount > 1)
        return QString::number(entryCount) + QStringLiteral("-Numbers@Broadcast");
    return numberPart + u'@' + toName;
}

bool RecipientList::AddRecipient(const QString &entry)
{
    const QString folded = entry.toCaseFolded();
    if (m_folded.contains(folded))
        return false;
    m_folded.insert(folded, 1);
    m_entries.append(entry);
    return true;
}

void RecipientList::appendRaw(const QString &entry)
{
    // A count rather than a flag, so two raw copies need two removals before an equal entry can be
    // added again.
    ++m_folded[entry.toCaseFolded()];
    m_entries.append(entry);
}

void RecipientList::removeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    const QString folded = m_entries.takeAt(index).toCaseFolded();
    // The key goes once its count reaches zero, so AddRecipient accepts that entry again.
    if (--m_folded[folded] <= 0)
        m_folded.remove(folded);
}

void RecipientList::clear()
{
    m_entries.clear();
    m_folded.clear();
}

QStringList RecipientList::LoadBroadcastList(const QStringList &lines, bool noDuplicatesCheck)
{
    QStringList added;
    for (const QString &raw : lines) {
        const QString line = trimBlanksAndControls(raw);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            const QString number = CleanNumber(line);
            // No digit check on this path either, so a blank line is appended as "@".
            if (noDuplicatesCheck) {
                appendRaw(number + u'@');
                added.append(number + u'@');
            } else if (isNumber(number) && AddRecipient(number + u'@')) {
                added.append(number + u'@');
            }
            continue;
        }
        const QString number = line.left(eq);
        // The number is not cleaned here: "5550100=Ann" gives "5550100@Ann", but "555-0100=Ann"
        // fails isNumber and is skipped.
        const QString entry = number + u'@' + line.mid(eq + 1, MaxListNameLength);
        if (isNumber(number) && AddRecipient(entry))
            added.append(entry);
    }
    return added;
}
