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
    QStringList rawLines = TextLines(text);

    int section = -1;
    fLines.reserve(rawLines.size());
    for (QString &raw : rawLines) {
        Line line;
        const QString content = TrimBlanksAndControls(raw);
        line.text = std::move(raw);
        if (content.startsWith(u'[') && content.endsWith(u']') && content.size() >= 2) {
            fSectionNames.append(
                TrimBlanksAndControls(QStringView(content).sliced(1, content.size() - 2)));
            section = int(fSectionNames.size()) - 1;
        } else if (section >= 0 && !content.isEmpty() && !content.startsWith(u';')) {
            const qsizetype eq = content.indexOf(u'=');
            if (eq > 0) {
                line.key = TrimBlanksAndControls(QStringView(content).first(eq));
                line.value = TrimBlanksAndControls(QStringView(content).sliced(eq + 1));
            }
        }
        line.section = section;
        fLines.push_back(std::move(line));
    }
    reindex();
}

void IniDocument::reindex()
{
    fFirstSection.clear();
    fMerged.clear();
    fProfileLines.clear();
    for (int i = 0; i < fSectionNames.size(); ++i) {
        const QString name = folded(fSectionNames[i]);
        if (!fFirstSection.contains(name))
            fFirstSection.insert(name, i);
    }

    for (int i = 0; i < int(fLines.size()); ++i) {
        const Line &line = fLines[i];
        if (line.section < 0 || line.key.isEmpty())
            continue;
        const QString section = folded(fSectionNames[line.section]);
        const QString key = folded(line.key);
        fMerged[section].insert(key, line.value);
        if (fFirstSection.value(section) == line.section && !fProfileLines[section].contains(key))
            fProfileLines[section].insert(key, i);
    }
}

std::optional<QString> IniDocument::profileValue(QStringView section, QStringView key) const
{
    const auto sectionIt = fProfileLines.constFind(folded(section));
    if (sectionIt == fProfileLines.constEnd())
        return std::nullopt;
    const auto keyIt = sectionIt->constFind(folded(key));
    if (keyIt == sectionIt->constEnd())
        return std::nullopt;
    const QString &value = fLines[keyIt.value()].value;
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\''))
        return value.sliced(1, value.size() - 2);
    return value;
}

std::optional<QString> IniDocument::mergedValue(QStringView section, QStringView key) const
{
    const auto sectionIt = fMerged.constFind(folded(section));
    if (sectionIt == fMerged.constEnd())
        return std::nullopt;
    const auto keyIt = sectionIt->constFind(folded(key));
    if (keyIt == sectionIt->constEnd())
        return std::nullopt;
    return keyIt.value();
}

void IniDocument::setProfileValue(const QString &section, const QString &key, const QString &value)
{
    const QString sectionName = folded(section);
    const auto sectionIt = fProfileLines.constFind(sectionName);
    if (sectionIt != fProfileLines.constEnd()) {
        const auto keyIt = sectionIt->constFind(folded(key));
        if (keyIt != sectionIt->constEnd()) {
            Line &line = fLines[keyIt.value()];
            line.text = line.key + u'=' + value;
            line.value = value;
            reindex();
            return;
        }
    }

    Line entry;
    entry.text = key + u'=' + value;
    entry.key = key;
    entry.value = value;

    const auto firstSection = fFirstSection.constFind(sectionName);
    if (firstSection == fFirstSection.constEnd()) {
        fSectionNames.append(section);
        Line header;
        header.text = u'[' + section + u']';
        header.section = int(fSectionNames.size()) - 1;
        entry.section = header.section;
        fLines.push_back(std::move(header));
        fLines.push_back(std::move(entry));
        reindex();
        return;
    }

    // After the last line of the section that is not blank, so the blank line that usually
    // separates it from the next section stays where it is.
    const int index = firstSection.value();
    int insertAt = -1;
    for (int i = 0; i < int(fLines.size()); ++i) {
        if (fLines[i].section == index && !TrimBlanksAndControls(fLines[i].text).isEmpty())
            insertAt = i + 1;
    }
    entry.section = index;
    fLines.insert(fLines.begin() + insertAt, std::move(entry));
    reindex();
}

void IniDocument::removeKey(QStringView section, QStringView key)
{
    const QString sectionName = folded(section);
    const QString keyName = folded(key);
    const auto before = fLines.size();
    std::erase_if(fLines, [&](const Line &line) {
        return line.section >= 0 && !line.key.isEmpty() &&
               folded(fSectionNames[line.section]) == sectionName && folded(line.key) == keyName;
    });
    if (fLines.size() != before)
        reindex();
}

QString IniDocument::toText() const
{
    QString text;
    for (const Line &line : fLines) {
        text += line.text;
        text += QLatin1String("\r\n");
    }
    return text;
}
