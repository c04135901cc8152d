#pragma once

#include "platform/codepage.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// An ini text held line by line, so that a write changes one line and keeps every other
// section, key and comment of the file as it was.
//
// Two lookups are offered, for the two readers the client has:
//  - profile lookup (the private-profile conventions of the client files): the first section
//    of a name and the first key of a name in it count, and a value in matching quotes loses
//    them;
//  - merged lookup (translation files): all sections of one name form one section and the
//    later entry of a key counts; values are taken as they stand.
// In both, section and key names are matched without regard to case, lines are trimmed of
// blanks and control characters, ";" starts a comment line, lines before the first section
// and lines without "=" are no entries.
class IniDocument
{
public:
    IniDocument() = default;
    explicit IniDocument(const QString &text);

    std::optional<QString> profileValue(QStringView section, QStringView key) const;
    std::optional<QString> mergedValue(QStringView section, QStringView key) const;

    // Sets the value of the first such key in the first such section; a missing key is added
    // after the section's last entry, a missing section at the end.
    void setProfileValue(const QString &section, const QString &key, const QString &value);

    // Removes every entry of the key from every section of that name, so no copy of the value
    // stays behind in the file (a secret that moved elsewhere must not linger in a second
    // section).
    void removeKey(QStringView section, QStringView key);

    // The text with CR LF line ends.
    QString toText() const;

private:
    struct Line
    {
        QString text;
        int section = -1; // index into m_sectionNames of the section the line belongs to
        QString key;      // empty for headers, comments, blank lines and lines without "="
        QString value;
    };

    void reindex();

    std::vector<Line> m_lines;
    QStringList m_sectionNames;                         // in file order, as written
    QHash<QString, int> m_firstSection;                 // folded name -> first section index
    QHash<QString, QHash<QString, QString>> m_merged;   // folded section -> folded key -> value
    QHash<QString, QHash<QString, int>> m_profileLines; // folded section -> folded key -> line
};
