/*
 * Loads the translation INI from the program folder, keeps the copy loaded by the latest
 * TranslateForm call for message lookups, and pushes its texts into a window's widgets.
 * TranslateForm opens the file, stores it in the shared static slot and hands it to
 * TranslateComponents. TranslateComponents walks each form's named children, sets Caption and Hint
 * through SetStringProperty, then replaces memo lines, radio-group items and combo items by index.
 * GetLangMessage reads section Misc of the stored copy and turns each "*|*" mark into a CR LF
 * break.
 */
#include "inilang.h"

#include "common/clientfile.h"
#include "common/folders.h"
#include "common/velquinerror.h"
#include "dialogs/radiogroup.h"
#include "platform/codepage.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

namespace {

// A function-local static, so the slot exists on first use; it stays null until a TranslateForm
// call finds the file, and GetLangMessage then returns its defaults.
LanguageFilePtr &currentLanguageFile()
{
    static LanguageFilePtr file;
    return file;
}

const QString MiscSection = QStringLiteral("Misc");
const QString LineBreakMark = QStringLiteral("*|*");
const QString MemoLineDefault = QStringLiteral("fsdef");
const QString CrLf = QStringLiteral("\r\n");

// The Qt property that holds what the design calls a component's "Caption".
QByteArray captionProperty(const QObject *component)
{
    // Any other class yields an empty name, and SetStringProperty then leaves the component alone.
    if (qobject_cast<const QAbstractButton *>(component) ||
        qobject_cast<const QLabel *>(component) || qobject_cast<const QAction *>(component))
        return "text";
    if (qobject_cast<const QGroupBox *>(component) || qobject_cast<const QMenu *>(component))
        return "title";
    return {};
}

// Any name other than Caption and Hint passes through as Latin-1, so a Qt property name such as
// "windowTitle" reaches that property directly.
QByteArray qtPropertyFor(const QObject *component, const QString &propertyName)
{
    if (propertyName == u"Caption")
        return captionProperty(component);
    if (propertyName == u"Hint")
        return "toolTip";
    return propertyName.toLatin1();
}

// An absent entry and an empty one both give an empty text, which every caller treats as keeping
// the current text.
QString entry(const IniDocument &file, const QString &section, const QString &key)
{
    return file.mergedValue(section, key).value_or(QString());
}

// Memo lines are replaced by position; an entry that is absent reads as "fsdef" and leaves its
// line, while an empty entry empties it.
void translateMemoLines(QPlainTextEdit *memo, const IniDocument &file, const QString &section,
                        const QString &prefix)
{
    // An empty memo reads no keys; any other text splits into at least one line.
    if (memo->document()->isEmpty())
        return;
    QStringList lines = memo->toPlainText().split(u'\n');
    bool changed = false;
    for (int i = 0; i < lines.size(); ++i) {
        // With prefix "Form.Memo." and i = 2 the key is "Form.Memo.lines[2]".
        const QString key = prefix + QStringLiteral("lines[%1]").arg(i);
        const QString value = file.mergedValue(section, key).value_or(MemoLineDefault);
        if (value != MemoLineDefault) {
            lines[i] = value;
            changed = true;
        }
    }
    // setPlainText emits textChanged and moves the cursor, so it runs only when at least one line
    // was replaced.
    if (changed)
        memo->setPlainText(lines.join(u'\n'));
}

// setItem gets the index and the new text; an item whose entry is absent or empty keeps its text.
template <typename SetItem>
void translateItems(int count, const IniDocument &file, const QString &section,
                    const QString &prefix, SetItem setItem)
{
    for (int i = 0; i < count; ++i) {
        const QString value = entry(file, section, prefix + QStringLiteral("items[%1]").arg(i));
        if (!value.isEmpty())
            setItem(i, value);
    }
}

void translateForm(QWidget *form, const IniDocument &file)
{
    // The form's object name is both the section and the key prefix: form "TFoo" with button
    // "OKBtn" reads key "TFoo.OKBtn.Caption" in section "TFoo".
    const QString section = form->objectName();
    const QString title = entry(file, section, section + QStringLiteral(".Caption"));
    if (!title.isEmpty())
        form->setWindowTitle(title);

    // Translating a memo can replace objects inside it, so the list holds guarded pointers.
    QList<QPointer<QObject>> components;
    // findChildren is recursive; unnamed objects cannot be keyed, and names starting "qt_" are
    // skipped as Qt's own helper objects.
    for (QObject *child : form->findChildren<QObject *>()) {
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(u"qt_"))
            components.append(child);
    }
    for (QObject *component : components) {
        // Null when an earlier component's translation destroyed this one.
        if (!component)
            continue;
        const QString name = component->objectName();
        const QString prefix = section + u'.' + name + u'.';
        SetStringProperty(component, QStringLiteral("Caption"),
                          entry(file, section, prefix + QStringLiteral("Caption")));
        SetStringProperty(component, QStringLiteral("Hint"),
                          entry(file, section, prefix + QStringLiteral("Hint")));
        // Caption and Hint are applied to every component before its type-specific texts.
        if (auto *memo = qobject_cast<QPlainTextEdit *>(component)) {
            translateMemoLines(memo, file, section, prefix);
        } else if (auto *group = qobject_cast<RadioGroup *>(component)) {
            translateItems(group->itemCount(), file, section, prefix,
                           [group](int i, const QString &text) { group->setItemText(i, text); });
        } else if (auto *combo = qobject_cast<QComboBox *>(component)) {
            translateItems(combo->count(), file, section, prefix,
                           [combo](int i, const QString &text) { combo->setItemText(i, text); });
        }
    }
}

} // namespace

// A missing file gives null. Otherwise the bytes are decoded by CodePage and parsed once; the
// pointer is to const, so every holder shares the same unchanging copy.
LanguageFilePtr OpenLanguageFile(const QString &fileName)
{
    const std::optional<QByteArray> bytes =
        ClientFile::readIfExists(Folders::ProgramDir() + fileName);
    if (!bytes)
        return nullptr;
    return std::make_shared<const IniDocument>(CodePage::decodeText(*bytes).text);
}

void TranslateComponents(const QList<QWidget *> &forms, const IniDocument &languageFile)
{
    for (QWidget *form : forms)
        translateForm(form, languageFile);
}

// A key that is present but empty returns an empty text, not the default.
QString GetLangMessage(const QString &defaultText, const QString &key)
{
    const LanguageFilePtr file = currentLanguageFile();
    if (!file)
        return defaultText;
    const std::optional<QString> value = file->mergedValue(MiscSection, key);
    if (!value)
        return defaultText;
    if (!value->contains(LineBreakMark))
        return *value;

    // Pieces before the last join with line breaks, but a break never opens the text; the last
    // piece always follows a break.
    const QStringList pieces = value->split(LineBreakMark);
    QString result;
    // "a*|*b*|*c" gives "a\r\nb\r\nc"; leading empty pieces are dropped, so "*|*a*|*b" gives
    // "a\r\nb".
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        if (!result.isEmpty())
            result += CrLf;
        result += pieces[i];
    }
    result += CrLf + pieces.constLast();
    return result;
}

void SetStringProperty(QObject *component, const QString &propertyName, const QString &value)
{
    if (!component || value.isEmpty())
        return;
    const QByteArray name = qtPropertyFor(component, propertyName);
    if (name.isEmpty())
        return;
    const QMetaObject *meta = component->metaObject();
    const int index = meta->indexOfProperty(name.constData());
    // A property that exists but is not a QString, such as an int, is left unset.
    if (index < 0 || meta->property(index).metaType().id() != QMetaType::QString)
        return;
    component->setProperty(name.constData(), value);
}

void TranslateForm(QWidget *form)
{
    LanguageFilePtr file = OpenLanguageFile(QStringLiteral("translation.ini"));
    // Reached only when OpenLanguageFile returned, so a throw keeps the previous copy; a null
    // result clears it, and later messages use their defaults.
    currentLanguageFile() = file;
    if (file)
        TranslateComponents({form}, *file);
}
