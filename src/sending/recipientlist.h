#pragma once

#include "common/countrylist.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The rules of the Send Fax dialog's recipient list. An entry is one destination: the number,
// "@", then the name, which may be empty ("15550100123@John Smith", "15550100123@").

// The number part of an entry: the text before its first "@", blanks removed.
QString NumberPart(const QString &entry);
// The name part of an entry: the text after its first "@", at most 1000 characters.
QString NamePart(const QString &entry);

// A broadcast list line's bare number without "-", ".", blanks and parentheses.
QString CleanNumber(const QString &line);

// The recipient text recorded with a fax: number part + "@" + the To field for one entry, the
// count + "-Numbers@Broadcast" for several.
QString RecordedRecipient(int entryCount, const QString &numberPart, const QString &toName);

// The list itself, which never holds two entries that are equal when letter case is ignored,
// except what a broadcast list adds raw under NODUPSCHECK.
class RecipientList
{
public:
    // AddRecipient and LoadBroadcastList carry out the Send Fax window's routines of those names.

    // Adds the entry unless an equal one (ignoring case) is there; true when added.
    bool AddRecipient(const QString &entry);
    // Appends without any check.
    void appendRaw(const QString &entry);
    void removeAt(int index);
    void clear();

    const QStringList &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }

    // Adds the lines of a broadcast list file: a bare number (cleaned; digits only unless
    // noDuplicatesCheck, which appends it raw) or number "=" name (name cut to 20 characters,
    // number digits only). Returns the entries added, in order.
    QStringList LoadBroadcastList(const QStringList &lines, bool noDuplicatesCheck);

private:
    QStringList m_entries;
    QHash<QString, int> m_folded; // case-folded entry -> how many times it is in the list
};
