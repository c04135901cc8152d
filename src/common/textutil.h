#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The digits a fax number may hold.
inline constexpr QStringView Digits = u"0123456789";

// True when every character of text is one of charSet (true for an empty text). Whole
// characters are compared, so a digit of another script is not a member of Digits.
bool AllCharsIn(QStringView text, QStringView charSet);

// Text without leading and trailing blanks and control characters (tabs included), as the
// client trims every line it reads.
QString trimBlanksAndControls(QStringView text);

// The lines of a text file's contents, whatever their ends (CR LF, LF or CR); an end after the
// last line adds no empty line.
QStringList textLines(const QString &text);

// The lines of a text file as textLines gives them, read with byte-order-mark detection (the
// ANSI code page without one). Throws VelquinError naming the file when it cannot be opened.
QStringList readTextFileLines(const QString &fileName);
