#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The shell's "open" action and the file dialogs, each behind one seam so tests can see what
// would be opened and pick files without a human.

// Opens a file in the user's default program, or a web address in the browser. False when
// nothing could open it.
bool ShellOpen(const QString &fileOrUrl);

// The open dialog; an empty text when the user cancels. filter is in Qt's form
// ("Text File (*.txt);;All Files (*)").
QString GetOpenFileName(QWidget *parent, const QString &caption, const QString &filter);

// The save dialog; an empty text when the user cancels. A name typed without an extension gets
// defaultSuffix, and a file of the chosen name is replaced without a question.
QString GetSaveFileName(QWidget *parent, const QString &caption, const QString &filter,
                        const QString &defaultSuffix);

namespace ShellSeams {
void setShellOpen(std::function<bool(const QString &)> open);
void setOpenFileName(std::function<QString(const QString &caption, const QString &filter)> pick);
void setSaveFileName(std::function<QString(const QString &caption, const QString &filter,
                                           const QString &defaultSuffix)>
                         pick);
} // namespace ShellSeams
