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
    if (entryCount > 1)
        return QString::number(entryCount) + QStringLiteral("-Numbers@Broadcast");
    return numberPart + u'@' + toName;
}

bool RecipientList::AddRecipient(const QString &entry)
{
    const QString folded = entry.toCaseFolded();
    if (fFolded.contains(folded))
        return false;
    fFolded.insert(folded, 1);
    fEntries.append(entry);
    return true;
}

void RecipientList::AppendRaw(const QString &entry)
{
    ++fFolded[entry.toCaseFolded()];
    fEntries.append(entry);
}

void RecipientList::Delete(int index)
{
    if (index < 0 || index >= fEntries.size())
        return;
    const QString folded = fEntries.takeAt(index).toCaseFolded();
    if (--fFolded[folded] <= 0)
        fFolded.remove(folded);
}

void RecipientList::Clear()
{
    fEntries.clear();
    fFolded.clear();
}

QStringList RecipientList::LoadBroadcastList(const QStringList &lines, bool noDuplicatesCheck)
{
    QStringList added;
    for (const QString &raw : lines) {
        const QString line = trimBlanksAndControls(raw);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            const QString number = CleanNumber(line);
            if (noDuplicatesCheck) {
                AppendRaw(number + u'@');
                added.append(number + u'@');
            } else if (isNumber(number) && AddRecipient(number + u'@')) {
                added.append(number + u'@');
            }
            continue;
        }
        const QString number = line.left(eq);
        const QString entry = number + u'@' + line.mid(eq + 1, MaxListNameLength);
        if (isNumber(number) && AddRecipient(entry))
            added.append(entry);
    }
    return added;
}
