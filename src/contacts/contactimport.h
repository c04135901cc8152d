#pragma once

#include "contacts/addressbookfile.h"
#include "contacts/contactformats.h"

#include <QList>
#include <QString>
#include <QStringList>

// Contacts of vCard and CSV files into the address book and out of it; the format follows the
// file's extension (.vcf, .csv).

// A number in the address book's form: blanks, brackets, dots and dashes go, and a leading "+"
// leaves the international digits ("+49 (30) 1234-55" is "4930123455"); a leading 0 stays. What
// else the number holds stays as well, so the caller can refuse it.
QString BookFaxNumber(QStringView number);

// The longest field a contact brings into the book: what the Send Fax window's recipients and
// the register's recipient field (255 characters) can hold, and far more than a name needs.
inline constexpr qsizetype MaxImportedFieldLength = 255;

struct ImportResult
{
    int imported = 0;
    int skipped = 0;
    // What was noticed about the file as a whole: lines read in another encoding.
    QStringList notes;
    // Why each skipped contact was skipped, in the file's order: "card 3 (Ann Lee): ...".
    QStringList reasons;

    // "N imported, M skipped".
    QString summary() const;
    // The summary, the notes and at most maxReasons reasons, one a line, with how many more
    // there are.
    QString report(qsizetype maxReasons) const;
};

// Adds the contacts to the book's lines with their numbers in the book's form. Control
// characters (escape sequences among them) are left out of every field, a tab becoming a
// blank. Skipped, each with its reason: a contact with a field longer than
// MaxImportedFieldLength, one without a number or with one that is not digits, one with a field
// the book cannot store ("$@#", a line break), and one whose names and number the book or an
// earlier contact of the file already has. No reason holds a control character.
ImportResult MergeContacts(AddressBookFile &book, const QList<ForeignContact> &contacts);

// Reads the contacts file (at most ClientFile::MaxSize bytes) and adds its contacts to the
// address book file, which is sorted and saved when one was added; book holds its lines
// afterwards. Throws VelquinError when the file cannot be read or is not a contacts file, or
// the book cannot be read or written.
ImportResult ImportContactsFile(const QString &fileName, AddressBookFile &book);
ImportResult ImportContactsFile(const QString &fileName, const QString &bookFileName);

// Writes every contact of the address book file (none when it is missing) to the contacts
// file and gives their number. Throws VelquinError when either file fails.
qsizetype ExportContactsFile(const QString &fileName, const QString &bookFileName);
