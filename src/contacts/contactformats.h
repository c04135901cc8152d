#pragma once

#include "contacts/addressbookfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The contact files other programs read and write: vCard (.vcf: 2.1 as phones export it, 3.0
// and 4.0) and CSV with a header row (RFC 4180; comma or semicolon). Readers give each
// contact as the file names it, the fax number not yet in the book's form (see contactimport.h).

// One contact of a foreign file.
struct ForeignContact
{
    Contact contact;
    // Where it is in the file, for messages: "card 3", "line 12".
    QString where;
};

// What a reader gives: the contacts, and what it noticed about the file as a whole (lines read
// in another encoding than the rest), one sentence each.
struct ForeignContacts
{
    QList<ForeignContact> contacts;
    QStringList notes;
};

// A piece of text from elsewhere (a value in a vCard): UTF-8 after a byte-order mark or when the
// bytes are valid UTF-8, otherwise Windows-1252 (spreadsheets and older phones write it).
QString DecodeForeignText(const QByteArray &bytes);
QString DecodeWindows1252(QByteArrayView bytes);

struct ForeignText
{
    QString text;
    QStringList notes;
};

// The text of a whole contacts file. UTF-16 and UTF-32 are read after their byte-order mark, or
// without one where the file starts with an ASCII character in their form (every vCard and CSV
// header does). Otherwise each line is UTF-8 where it is valid UTF-8 and Windows-1252 where it
// is not, so a few stray bytes garble only their own lines. A file that mixes the two, or whose
// UTF-16 or UTF-32 is damaged, gets a note naming the lines of the lesser kind.
ForeignText DecodeForeignFile(const QByteArray &bytes);

// Every card of a vCard file. A card's name comes from N (family name, then given and
// additional names), or from FN when it has no N; the company from the first part of ORG; the
// number from the TEL of type FAX (a preferred one first), or else the preferred or first
// other TEL. Folded lines, backslash escapes, quoted-printable and base64 values and their
// CHARSET are read. Throws VelquinError when the text holds no card at all.
ForeignContacts ReadVCards(const QByteArray &bytes);

enum class VCardVersion
{
    V3,
    V4
};

// The contacts as vCards (UTF-8, CR LF, lines folded at 75 bytes), the number as a fax TEL.
QByteArray WriteVCards(const QList<Contact> &contacts, VCardVersion version = VCardVersion::V3);

// The records of a CSV file under its header row. The separator is the comma or semicolon the
// header holds more of; columns are found by their headings (first, given, last, family,
// surname, name, company, organization, fax, phone, mobile, in any case), a fax column before
// any other number. Throws VelquinError when the header names no column of a contact.
ForeignContacts ReadContactsCsv(const QByteArray &bytes);

// The contacts as CSV: UTF-8 with a byte-order mark, CR LF, the header "First Name,Last
// Name,Company,Fax Number", fields quoted where they hold a separator, a quote or a line break,
// and a field a spreadsheet would run as a formula kept as text (spreadsheetCell); the reader
// takes that mark off again.
QByteArray WriteContactsCsv(const QList<Contact> &contacts);
