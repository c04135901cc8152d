#pragma once

#include "contacts/addressbookfile.h"

#include <QString>

#include <optional>

// The rules of the contact entry dialog's "OK", without the window: what the user typed is
// checked and turned into the contact the address book stores.
struct ContactCheck
{
    enum class Verdict
    {
        Accepted,
        EnterNumber, // the number box is empty
        OnlyNumbers, // the number holds something other than the digits 0 to 9
        CannotStore, // a field holds what the address file cannot keep
    };
    Verdict verdict = Verdict::Accepted;
    // The number box's text without its blanks, which the dialog puts back into the box.
    QString number;
    // The contact as stored, when accepted.
    Contact contact;
    // Why it cannot be stored (CannotStore).
    QString storeError;
};

// The fax number of a new contact: the country item's dialling code, the area code without
// blanks and the number, with nothing between them.
QString ComposeFaxNumber(const QString &countryItem, const QString &areaCode,
                         const QString &number);

// Checks the boxes as typed. countryItem is the chosen item of the country list for a new
// contact (empty when there is no list), whose number is then composed; nothing for an edited
// contact, whose number is stored whole. Only the number box has to be digits; a number of
// blanks alone counts as empty.
ContactCheck CheckContactEntry(const Contact &typed, const QString &areaCode,
                               const std::optional<QString> &countryItem);
