#pragma once

#include <QStringView>

// The digits a fax number may hold.
inline constexpr QStringView Digits = u"0123456789";

// True when every character of text is one of charSet (true for an empty text). Whole
// characters are compared, so a digit of another script is not a member of Digits.
bool AllCharsIn(QStringView text, QStringView charSet);
