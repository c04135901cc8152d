#pragma once

#include <QString>

// The address book file, "address/addrs.lst" in the data folder: one contact per line, CR LF
// after each, four fields separated by "$@#": first name, last name, company, fax number. Read
// with byte-order-mark detection and written back in the encoding it was read in.

QString AddressBookFileName();

// The line for a contact, nothing added or trimmed.
QString WriteOneRow(const QString &fname, const QString &lname, const QString &company,
                    const QString &faxnr);

// Appends the contact to the address file, creating it when missing. Throws VelquinError when
// the file cannot be written.
void SaveAddressToFile(const QString &fname, const QString &lname, const QString &company,
                       const QString &faxnr);
