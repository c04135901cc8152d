/*
 * Makes and checks correlation keys: a new key is a fresh random UUID's 32 digits, without braces
 * or hyphens, turned to upper case.
 */
#include "correlation.h"

#include <QUuid>

QString NewCorrelationId()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

bool isCorrelationKey(QStringView text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Lower-case digits pass as well, although NewCorrelationId writes only upper case.
        const bool hex =
            (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
        if (!hex)
            return false;
    }
    return true;
}
