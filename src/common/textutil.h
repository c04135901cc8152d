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

// Text without control characters (C0, DEL, C1), which a terminal would act on and a window draws
// as boxes; a tab, line feed or carriage return becomes a blank, so words stay apart. Characters
// of keep stay as they are.
QString withoutControls(QStringView text, QStringView keep = {});

// A cell of a table written for spreadsheets. One that starts with "=", "+", "-", "@", a tab or
// a carriage return would be run as a formula, so it gets a leading "'", which spreadsheets take
// as the mark of a text cell and do not show.
QString spreadsheetCell(const QString &text);
// The text of a cell spreadsheetCell made: its leading "'" goes again.
QString fromSpreadsheetCell(const QString &cell);

// The lines of a text file's contents, whatever their ends (CR LF, LF or CR); an end after the
// last line adds no empty line.
QStringList textLines(const QString &text);

// The lines of a text file as textLines gives them, read with byte-order-mark detection (the
// ANSI code page without one). Throws VelquinError naming the file when it cannot be opened.
QStringList readTextFileLines(const QString &fileName);
