/*
 * Keeps an ini text as a vector of lines, each with its raw text, its section index and, for
 * entries, the trimmed key and value; the constructor parses them and every change edits that
 * vector. reindex rebuilds the three case-folded lookup tables from the lines and must run after
 * each change, since the profile table stores line indices that shift when lines are inserted or
 * erased. profileValue reads through those indices, mergedValue through a table of values. toText
 * writes the raw texts back, so only lines that were set or added differ from the input.
 */
#include "inidocument.h"

#include "common/textutil.h"

namespace {

QString folded(QStringView name)
{
    return name.toString().toCaseFolded();
}

} // namespace

IniDocument::IniDocument(const QString &text)
{
    QStringList rawLines = textLines(text);

    int section = -1;
    m_lines.reserve(rawLines.size());
    // raw is moved into the line after trimming, so content is the only copy used for parsing.
    for (QString &raw : rawLines) {
        Line line;
        const QString content = trimBlanksAndControls(raw);
        line.text = std::move(raw);
        // Example: "  [ Fax ]  " opens a section named Fax; each header gets a new section index
        // even when its name repeats.
        if (content.startsWith(u'[') && content.endsWith(u']') && content.size() >= 2) {
            m_sectionNames.append(
                trimBlanksAndControls(QStringView(content).sliced(1, content.size() - 2)));
            section = int(m_sectionNames.size()) - 1;
        } else if (section >= 0 && !content.isEmpty() && !content.startsWith(u';')) {
            const qsizetype eq = content.indexOf(u'=');
            // eq > 0 also skips a line beginning with "=", which would give an empty key.
            if (eq > 0) {
                line.key = trimBlanksAndControls(QStringView(content).first(eq));
                line.value = trimBlanksAndControls(QStringView(content).sliced(eq + 1));
            }
        }
        line.section = section;
        m_lines.push_back(std::move(line));
    }
    reindex();
}

void IniDocument::reindex()
{
    m_firstSection.clear();
    m_merged.clear();
    m_profileLines.clear();
    for (int i = 0; i < m_sectionNames.size(); ++i) {
        const QString name = folded(m_sectionNames[i]);
        // Only the first section of each folded name is recorded, so a later "[FAX]" after "[fax]"
        // does not replace it.
        if (!m_firstSection.contains(name))
            m_firstSection.insert(name, i);
    }

    for (int i = 0; i < int(m_lines.size()); ++i) {
        const Line &line = m_lines[i];
        if (line.section < 0 || line.key.isEmpty())
            continue;
        const QString section = folded(m_sectionNames[line.section]);
        const QString key = folded(line.key);
        // insert replaces, so the later line of a folded key wins across all sections of that
        // name.
        m_merged[section].insert(key, line.value);
        // Only lines of the first section, and of those only the first line of each key, reach the
        // profile table.
        if (m_firstSection.value(section) == line.section && !m_profileLines[section].contains(key))
            m_profileLines[section].insert(key, i);
    }
}

std::optional<QString> IniDocument::profileValue(QStringView section, QStringView key) const
{
    const auto sectionIt = m_profileLines.constFind(folded(section));
    if (sectionIt == m_profileLines.constEnd())
        return std::nullopt;
    const auto keyIt = sectionIt->constFind(folded(key));
    if (keyIt == sectionIt->constEnd())
        return std::nullopt;
    const QString &value = m_lines[keyIt.value()].value;
    // Example: abc in matching single or double quotes gives abc; a lone quote character or
    // mismatched quotes stay as written.
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\''))
        return value.sliced(1, value.size() - 2);
    return value;
}

std::optional<QString> IniDocument::mergedValue(QStringView section, QStringView key) const
{
    const auto sectionIt = m_merged.constFind(folded(section));
    if (sectionIt == m_merged.constEnd())
        return std::nullopt;
    const auto keyIt = sectionIt->constFind(folded(key));
    if (keyIt == sectionIt->constEnd())
        return std::nullopt;
    return keyIt.value();
}

void IniDocument::setProfileValue(const QString &section, const QString &key, const QString &value)
{
    const QString sectionName = folded(section);
    const auto sectionIt = m_profileLines.constFind(sectionName);
    if (sectionIt != m_profileLines.constEnd()) {
        const auto keyIt = sectionIt->constFind(folded(key));
        if (keyIt != sectionIt->constEnd()) {
            Line &line = m_lines[keyIt.value()];
            // The key keeps its written spelling, but indentation and blanks around "=" are
            // dropped; the value is stored as given, so a quoted value reads back without its
            // quotes.
            line.text = line.key + u'=' + value;
            line.value = value;
            reindex();
            return;
        }
    }

    // A new key is written as the caller spelled it.
    Line entry;
    entry.text = key + u'=' + value;
    entry.key = key;
    entry.value = value;

    const auto firstSection = m_firstSection.constFind(sectionName);
    // With no section of that name, the header and the entry go at the very end of the text.
    if (firstSection == m_firstSection.constEnd()) {
        m_sectionNames.append(section);
        Line header;
        header.text = u'[' + section + u']';
        header.section = int(m_sectionNames.size()) - 1;
        entry.section = header.section;
        m_lines.push_back(std::move(header));
        m_lines.push_back(std::move(entry));
        reindex();
        return;
    }

    // After the last line of the section that is not blank, so the blank line that usually
    // separates it from the next section stays where it is.
    const int index = firstSection.value();
    int insertAt = -1;
    for (int i = 0; i < int(m_lines.size()); ++i) {
        // The header belongs to its section and is never blank, so insertAt is at least the line
        // after it; comment lines count as non-blank, so a trailing comment of the section stays
        // above the new entry.
        if (m_lines[i].section == index && !trimBlanksAndControls(m_lines[i].text).isEmpty())
            insertAt = i + 1;
    }
    entry.section = index;
    m_lines.insert(m_lines.begin() + insertAt, std::move(entry));
    reindex();
}

void IniDocument::removeKey(QStringView section, QStringView key)
{
    const QString sectionName = folded(section);
    const QString keyName = folded(key);
    const auto before = m_lines.size();
    // Entries of every section with that name go, unlike setProfileValue, which touches only the
    // first.
    std::erase_if(m_lines, [&](const Line &line) {
        return line.section >= 0 && !line.key.isEmpty() &&
               folded(m_sectionNames[line.section]) == sectionName && folded(line.key) == keyName;
    });
    // When nothing matched, the stored indices are still valid and reindexing is skipped.
    if (m_lines.size() != before)
        reindex();
}

QString IniDocument::toText() const
{
    QString text;
    // Every line, the last included, ends in CR LF; an empty document gives empty text.
    for (const Line &line : m_lines) {
        text += line.text;
        text += QLatin1String("\r\n");
    }
    return text;
}
