#pragma once

#include "common/inidocument.h"

#include <QList>
#include <QString>

#include <memory>

class QObject;
class QWidget;

// The interface translation: translation.ini in the program folder replaces the texts of a
// window when it is shown (section = the window's object name, keys "<form>.Caption",
// "<form>.<component>.Caption|Hint|lines[i]|items[i]") and message texts looked up by key in
// section "Misc". Without the file everything stays in English.

using LanguageFilePtr = std::shared_ptr<const IniDocument>;

// Reads <ProgramDir>/<fileName> when it exists; null when it does not. Throws VelquinError when
// the file exists but cannot be read.
LanguageFilePtr OpenLanguageFile(const QString &fileName);

void TranslateComponents(const QList<QWidget *> &forms, const IniDocument &languageFile);

// The message text for key from the copy loaded by the most recent window show, or the default.
// In a translated text "*|*" stands for a line break.
QString GetLangMessage(const QString &defaultText, const QString &key);

// Sets the component's string property when value is not empty and the component has it.
// "Caption" and "Hint" are the window texts of the design: a button's, label's or action's
// text, a group box's or menu's title, and the tool tip.
void SetStringProperty(QObject *component, const QString &propertyName, const QString &value);

// What every window does first when it is shown: load translation.ini, keep it for message
// lookups (also when it is absent), and translate the window with it. Throws VelquinError when
// the file exists but cannot be read; the previous copy then stays in use.
void TranslateForm(QWidget *form);
