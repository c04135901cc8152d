/*
 * Checks the typed boxes in a fixed order: spaces out of the number, then emptiness, then digits
 * only, then composing the stored number and asking the address file whether it can keep the
 * contact.
 */
#include "contactentry.h"

#include "common/countrylist.h"
#include "common/textutil.h"

namespace {

// Removes spaces only, so a tab left in the number fails the digit check.
QString withoutBlanks(QString text)
{
    return text.remove(u' ');
}

} // namespace

QString ComposeFaxNumber(const QString &countryItem, const QString &areaCode, const QString &number)
{
    return countryCode(countryItem) + withoutBlanks(areaCode) + number;
}

ContactCheck CheckContactEntry(const Contact &typed, const QString &areaCode,
                               const std::optional<QString> &countryItem)
{
    using Verdict = ContactCheck::Verdict;
    ContactCheck check;
    check.number = withoutBlanks(typed.faxNumber);
    if (check.number.isEmpty()) {
        check.verdict = Verdict::EnterNumber;
        return check;
    }
    if (!AllCharsIn(check.number, Digits)) {
        check.verdict = Verdict::OnlyNumbers;
        return check;
    }
    // The contact is filled in only once both checks pass, so EnterNumber and OnlyNumbers return a
    // default Contact.
    check.contact = typed;
    check.contact.faxNumber =
        countryItem ? ComposeFaxNumber(*countryItem, areaCode, check.number) : check.number;
    check.storeError = ContactStoreError(check.contact);
    if (!check.storeError.isEmpty())
        check.verdict = Verdict::CannotStore;
    return check;
}
