#pragma once

#include "platform/codepage.h"
#include "platform/filelock.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>

// The address book file, "address/addrs.lst" in the data folder: one contact per line, CR LF
// after each, four fields separated by "$@#": first name, last name, company, fax number. Read
// with byte-order-mark detection and written back in the encoding it was read in. There is no
// quoting: a field can never hold "$@#" or a line break.

QString AddressBookFileName();

// The longest fax number a line keeps; the rest of a longer one is not read.
inline constexpr qsizetype MaxFaxNumberLength = 1000;

struct Contact
{
    QString firstName;
    QString lastName;
    QString company;
    QString faxNumber;

    // A row without a single character: no contact at all.
    bool isEmpty() const;
    bool operator==(const Contact &) const = default;
};

// The contact of a line. Fields the line lacks are empty; the fax number is cut to 1000
// characters.
Contact ReadOneRow(QStringView line);

// The line for a contact, nothing added or trimmed.
QString WriteOneRow(const QString &fname, const QString &lname, const QString &company,
                    const QString &faxnr);
QString WriteOneRow(const Contact &contact);

// The contact as a recipient of the Send Fax dialog: fax number, "@", first name, a blank and
// last name (the blank stays when the last name is empty).
QString RecipientOf(const Contact &contact);

// Why the contact cannot be stored as it is (a field holds "$@#" or a line break, which would
// change the line), or empty when it can.
QString ContactStoreError(const Contact &contact);

// The lines of the address file, read whole, changed in memory and written back whole.
class AddressBookFile
{
public:
    explicit AddressBookFile(QString fileName);

    const QString &fileName() const { return m_fileName; }
    const QStringList &lines() const { return m_lines; }

    // Reads the file; empty lines hold no contact and are left out. Throws VelquinError when the
    // file cannot be read or is too large for an address book.
    void load();
    // Sorts the lines by their whole text without regard to case, in the user's locale's order.
    void sort();
    void append(const QString &line);
    // Removes the first line equal to this one; false when there is none.
    bool remove(const QString &line);
    // Writes every line, each followed by CR LF, atomically and in the encoding the file was
    // read in (the code page for a new file). When the code page cannot hold every character,
    // the file is written in UTF-8 with a byte-order mark instead, so no name turns into "?".
    // A missing "address" folder is made first. Throws VelquinError when the file cannot be
    // written or would be too large to be read again.
    void save() const;

private:
    QString m_fileName;
    QStringList m_lines;
    CodePage::TextEncoding m_encoding = CodePage::TextEncoding::Ansi;
};

// Held from reading the book to writing it back, so that changes made at once keep each other's
// contacts: on different threads (the address book's commands, a contact saved after a fax) and
// in different processes (velquin-contacts beside a running Velquin, two imports). It is a lock
// on "<book>.lock" beside the book; the book's folder is made when missing. Waits at most
// AddressBookLockWait for a change elsewhere to end, so never on the UI thread. Throws
// VelquinError when the lock cannot be had.
inline constexpr std::chrono::milliseconds AddressBookLockWait{10000};
[[nodiscard]] FileLock LockAddressBook(const QString &bookFileName);

// Sorts address lines without regard to case in the order of the user's locale.
void SortAddressLines(QStringList &lines);

// Appends the contact to the address file, creating it when missing; no sorting. Returns the
// book as written. Throws VelquinError when a field cannot be stored or the file cannot be
// written. Reads and writes the whole book: not for the UI thread.
AddressBookFile SaveAddressToFile(const QString &fname, const QString &lname,
                                  const QString &company, const QString &faxnr);
