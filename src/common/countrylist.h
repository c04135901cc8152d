#pragma once

#include <QString>

// The country list, "cprefix.txt" in the program folder: one item per line, the country's name,
// " - " and its dialling code ("Germany - 49").

// The dialling code of an item: the text after the first " - ", at most 1000 characters,
// without blanks; for an item without " - ", the text from its third character on. "OTHE" and
// "OTHER" (any case) stand for no code.
QString countryCode(const QString &countryItem);
