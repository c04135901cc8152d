/*
 * Pulls the dialling code out of one line of the country list.
 */
#include "countrylist.h"

namespace {

constexpr int MaxCodeLength = 1000;

} // namespace

QString countryCode(const QString &countryItem)
{
    const qsizetype separator = countryItem.indexOf(QLatin1String(" - "));
    // The + 3 steps over " - ", so "Germany - 4 9" yields "49" once the blanks go.
    QString code = separator >= 0 ? countryItem.mid(separator + 3, MaxCodeLength)
                                  : countryItem.mid(2, MaxCodeLength);
    const QString upper = code.toUpper();
    // Compared before blanks are removed, so "OT HER" comes back as "OTHER".
    if (upper == u"OTHE" || upper == u"OTHER")
        return {};
    return code.remove(u' ');
}
