#include "textutil.h"

bool AllCharsIn(QStringView text, QStringView charSet)
{
    for (const QChar c : text) {
        if (!charSet.contains(c))
            return false;
    }
    return true;
}
