/*
 * Tests importing and exporting contacts as vCard and CSV. ReadVCards and ReadContactsCsv take a
 * file's raw bytes, decode them, and return a ForeignContacts: each contact with the place it came
 * from, plus notes on the encoding. WriteVCards and WriteContactsCsv give bytes that read back to
 * the same contacts. The helpers build contacts from UTF-16 literals and print contact lists for
 * failure messages.
 */
#include "common/velquinerror.h"
#include "contacts/contactformats.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringEncoder>

namespace {

// The arguments follow Contact's field order: first name, last name, company, fax number.
Contact C(const char16_t *first, const char16_t *last, const char16_t *company,
          const char16_t *number)
{
    return {QString::fromUtf16(first), QString::fromUtf16(last), QString::fromUtf16(company),
            QString::fromUtf16(number)};
}

// Drops each contact's source place so that results compare with plain lists.
QList<Contact> contactsOf(const ForeignContacts &read)
{
    QList<Contact> contacts;
    for (const ForeignContact &foreign : read.contacts)
        contacts.append(foreign.contact);
    return contacts;
}

// Shows each contact as [first|last|company|fax] in failure output.
std::string show(const QList<Contact> &contacts)
{
    QString text;
    for (const Contact &c : contacts)
        text +=
            u'[' + c.firstName + u'|' + c.lastName + u'|' + c.company + u'|' + c.faxNumber + u"] ";
    return text.toStdString();
}

// An input file, its label for SCOPED_TRACE, and the contacts it must give, in order.
struct Case
{
    const char *name;
    QByteArray file;
    QList<Contact> expected;
};

} // namespace

// Among a card's TEL lines, a fax number wins over any voice number. Among several fax numbers the
// preferred one wins, and with no fax the preferred other number is taken. Names come from N, or
// whole from FN into the first name when N is absent, and ORG gives its first component. The cases
// also cover folded lines, escapes, quoted-printable and base64 values in a named charset,
// Windows-1252 without one, lower-case keywords, group prefixes, a byte-order mark, an unended
// last card, and an AGENT card whose own fax is ignored.
TEST(VCardReader, ReadsTheCardsAsPhonesAndProgramsWriteThem)
{
    const Case cases[] = {
        {"3.0, a fax number preferred over a voice number before it",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nORG:Acme;Sales\r\n"
         "TEL;TYPE=WORK,VOICE:+1 555 0100\r\nTEL;TYPE=WORK,FAX:+1 (555) 0199\r\nEND:VCARD\r\n",
         {C(u"Ann", u"Lee", u"Acme", u"+1 (555) 0199")}},
        {"4.0, a tel URI of type fax over a preferred voice number",
         "BEGIN:VCARD\nVERSION:4.0\nFN:Bo Chen\nN:Chen;Bo;;;\n"
         "TEL;PREF=1;VALUE=uri;TYPE=voice:tel:+86-10-1234\n"
         "TEL;VALUE=uri;TYPE=\"work,fax\":tel:+86-10-9999\nEND:VCARD\n",
         {C(u"Bo", u"Chen", u"", u"+86-10-9999")}},
        {"of two fax numbers the preferred one, of no fax number the preferred one",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\nTEL;TYPE=FAX:1\r\nTEL;TYPE=FAX,PREF:2\r\n"
         "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:C;D;;;\r\nTEL:3\r\nTEL;TYPE=pref:4\r\n"
         "TEL:5\r\nEND:VCARD\r\n",
         {C(u"B", u"A", u"", u"2"), C(u"D", u"C", u"", u"4")}},
        {"folded lines, with a blank or a tab, inside a UTF-8 character's word",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBC\r\n ller;J\xC3\xB6\r\n\trg;;;\r\n"
         "TEL;TYPE=FAX:+49 30\r\n  1234\r\nEND:VCARD\r\n",
         {C(u"J\u00F6rg", u"M\u00FCller", u"", u"+49 30 1234")}},
        {"escaped comma, semicolon, backslash and line break",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:O\\;Brien;Ann\\, Jr.;;;\r\nORG:A\\\\B\\, Inc.;Unit\r\n"
         "TEL;TYPE=FAX:1\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Two\\nLines;X;;;\r\n"
         "TEL;TYPE=FAX:2\r\nEND:VCARD\r\n",
         {C(u"Ann, Jr.", u"O;Brien", u"A\\B, Inc.", u"1"), C(u"X", u"Two\nLines", u"", u"2")}},
        {"2.1 quoted-printable UTF-8 with soft line breaks, bare type parameters",
         "BEGIN:VCARD\r\nVERSION:2.1\r\n"
         "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=B1=B1=E7=94=B0;=E5=A4=AA=\r\n"
         "=E9=83=8E;;;\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=A4=AA=E9=83=8E\r\n"
         "TEL;CELL:090 1111\r\nTEL;WORK;FAX:03-1234-5678\r\nEND:VCARD\r\n",
         {C(u"\u592A\u90CE", u"\u5C71\u7530", u"", u"03-1234-5678")}},
        {"2.1 quoted-printable in ISO-8859-1, with a bare QUOTED-PRINTABLE",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:Gu=E9rin;L=E9a\r\n"
         "ORG;ENCODING=QUOTED-PRINTABLE;CHARSET=windows-1252:Caf=E9 =80\r\n"
         "TEL;FAX:0123\r\nEND:VCARD\r\n",
         {C(u"L\u00E9a", u"Gu\u00E9rin", u"Caf\u00E9 \u20AC", u"0123")}},
        {"4.0 with FN only, lower case, groups, a byte-order mark and an unended last card",
         "\xEF\xBB\xBF"
         "begin:vcard\r\nversion:4.0\r\nfn:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\r\n"
         "item1.TEL;type=FAX:+7 495 000\r\nitem1.X-ABLabel:fax\r\nend:vcard\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nORG:Only Co\r\n",
         {C(u"\u0418\u0432\u0430\u043D \u041F", u"", u"", u"+7 495 000"),
          C(u"", u"", u"Only Co", u"")}},
        {"a base64 value and a card inside a 2.1 AGENT property",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=BASE64;CHARSET=UTF-8:S8O2aGw7RXZh\r\n"
         "AGENT:\r\nBEGIN:VCARD\r\nN:Agent;Not;;;\r\nTEL;FAX:999\r\nEND:VCARD\r\n"
         "TEL;FAX:42\r\nEND:VCARD\r\n",
         {C(u"Eva", u"K\u00F6hl", u"", u"42")}},
        {"Windows-1252 bytes without a charset",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xFCller;J\xF6rg;;;\r\nORG:\x80 Ltd\r\n"
         "TEL;TYPE=FAX:1\r\nEND:VCARD\r\n",
         {C(u"J\u00F6rg", u"M\u00FCller", u"\u20AC Ltd", u"1")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the contacts are compared here; the source places are checked in the next test.
        const QList<Contact> read = contactsOf(ReadVCards(c.file));
        EXPECT_EQ(read, c.expected) << show(read);
    }
}

// where counts cards from 1. Bytes holding no card, such as CSV text or nothing at all, throw
// instead of giving an empty list.
TEST(VCardReader, NamesEachCardAndRefusesAFileWithoutOne)
{
    const QList<ForeignContact> read =
        ReadVCards("BEGIN:VCARD\nN:A;;;;\nEND:VCARD\nBEGIN:VCARD\nN:B;;;;\nEND:VCARD\n").contacts;
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[1].where, QStringLiteral("card 2"));
    EXPECT_THROW(ReadVCards("First Name,Last Name\nAnn,Lee\n"), VelquinError);
    EXPECT_THROW(ReadVCards(QByteArray()), VelquinError);
}

// In both versions the writer escapes ';', ',' and the backslash in structured values, and folds
// long lines without splitting a UTF-8 sequence. Reading the result back gives the same contacts,
// including one that has only a number.
TEST(VCardWriter, FoldsEscapesAndReadsBackTheSame)
{
    const QList<Contact> contacts = {
        C(u"Ann, Jr.", u"O;Brien", u"A\\B", u"4930123455"),
        C(u"\u592A\u90CE\u592A\u90CE\u592A\u90CE\u592A\u90CE\u592A\u90CE\u592A\u90CE\u592A\u90CE"
          u"\u592A\u90CE\u592A\u90CE\u592A\u90CE\u592A\u90CE\u592A\u90CE",
          u"", u"", u"1"),
        C(u"", u"", u"", u"030123477"),
    };
    for (const VCardVersion version : {VCardVersion::V3, VCardVersion::V4}) {
        const QByteArray file = WriteVCards(contacts, version);
        EXPECT_TRUE(
            file.contains(version == VCardVersion::V3 ? "VERSION:3.0\r\n" : "VERSION:4.0\r\n"));
        EXPECT_TRUE(file.contains("N:O\\;Brien;Ann\\, Jr.;;;\r\n"));
        // No physical line is longer than 75 bytes, and each still decodes as UTF-8.
        for (const QByteArray &line : file.split('\n')) {
            // Splitting on LF leaves each line's CR, so 76 bytes means 75 bytes of content.
            EXPECT_LE(line.size(), 76) << line.toStdString();
            // The bytes survive a pass through QString only if no fold split a character.
            EXPECT_EQ(QString::fromUtf8(line).toUtf8(), line);
        }
        EXPECT_EQ(contactsOf(ReadVCards(file)), contacts);
    }
}

// Columns are found by their headers, in any order, with ',' or ';' between cells, and unknown
// columns are ignored. A middle name joins the first name, 'Name' fills the first name whole, and
// 'Organization' gives the company. A fax column wins over a phone column, whose number is taken
// when the fax is empty. Quoted cells may hold separators, doubled quotes and line breaks. Blank
// lines are skipped, short rows leave fields empty, and a header alone gives nothing.
TEST(CsvReader, ReadsWhatSpreadsheetsWrite)
{
    const Case cases[] = {
        {"comma, UTF-8 with a byte-order mark, the columns this program writes",
         "\xEF\xBB\xBF"
         "First Name,Last Name,Company,Fax Number\r\n\xE5\xA4\xAA,\xE5\xB1\xB1,Co,+81 3 1234\r\n",
         {C(u"\u592A", u"\u5C71", u"Co", u"+81 3 1234")}},
        {"semicolon in Windows-1252, as a German spreadsheet writes it",
         "Vorname;First Name;Last Name;Fax\r\nx;J\xF6rg;M\xFCller;030 1234 77\r\n",
         {C(u"J\u00F6rg", u"M\u00FCller", u"", u"030 1234 77")}},
        {"quoted separators, doubled quotes, a line break in quotes, UTF-8 without a mark",
         "Last Name,First Name,Company,Fax\n\"Lee, Jr.\",\"Ann \"\"A\"\"\",\"X;Y\",1\n"
         "\"Two\nLines\",B,,2\n",
         {C(u"Ann \"A\"", u"Lee, Jr.", u"X;Y", u"1"), C(u"B", u"Two\nLines", u"", u"2")}},
        {"a fax column before a phone column written before it; the phone without a fax",
         "First Name,Middle Name,Last Name,Company,Business Phone,Business Fax,Home Fax\r\n"
         "Ann,Marie,Lee,Acme,111,,222\r\nBo,,Chen,,333,,\r\n",
         {C(u"Ann Marie", u"Lee", u"Acme", u"222"), C(u"Bo", u"Chen", u"", u"333")}},
        {"a full name column, blank lines and short rows",
         "Name,Organization,Phone 1 - Type,Phone 1 - Value\n\nAnn Lee,Acme,Work,5\nBo\n\n",
         {C(u"Ann Lee", u"", u"Acme", u"5"), C(u"Bo", u"", u"", u"")}},
        {"only a header", "First Name;Fax\r\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Contact> read = contactsOf(ReadContactsCsv(c.file));
        EXPECT_EQ(read, c.expected) << show(read);
    }
}

TEST(CsvReader, NamesTheLineARecordStartsOnAndRefusesAFileWithoutKnownColumns)
{
    const QList<ForeignContact> read =
        ReadContactsCsv("First Name,Fax\r\n\"A\r\nB\",1\r\nC,2\r\n").contacts;
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].where, QStringLiteral("line 2"));
    EXPECT_EQ(read[1].where, QStringLiteral("line 4"));
    EXPECT_THROW(ReadContactsCsv("Colour,Size\nred,1\n"), VelquinError);
    EXPECT_THROW(ReadContactsCsv(QByteArray()), VelquinError);
}

// Output is UTF-8 with a byte-order mark, the four-column header and CRLF line ends. Cells holding
// a comma, semicolon or quote are quoted, with inner quotes doubled.
TEST(CsvWriter, QuotesWhatNeedsItAndReadsBackTheSame)
{
    const QList<Contact> contacts = {C(u"Ann \"A\"", u"Lee, Jr.", u"X;Y", u"1"),
                                     C(u"\u00C9mile", u"", u"", u"2")};
    const QByteArray file = WriteContactsCsv(contacts);
    EXPECT_EQ(file, "\xEF\xBB\xBF"
                    "First Name,Last Name,Company,Fax Number\r\n"
                    "\"Ann \"\"A\"\"\",\"Lee, Jr.\",\"X;Y\",1\r\n"
                    "\xC3\x89mile,,,2\r\n");
    EXPECT_EQ(contactsOf(ReadContactsCsv(file)), contacts);
}

// A cell beginning with '=', '+', '-', '@', a tab or a CR gets a leading apostrophe so that a
// spreadsheet shows it as text. It is also quoted if it holds a quote or a CR. Reading drops a
// leading apostrophe only when one of those characters follows it, so the cell 'quoted keeps its
// own apostrophe.
TEST(CsvWriter, KeepsACellASpreadsheetWouldRunAsTextAndReadsItBack)
{
    const QList<Contact> contacts = {
        C(u"=HYPERLINK(\"http://x\")", u"+cmd|' /C calc'!A0", u"@SUM(1)", u"1"),
        C(u"-2+3", u"\tTab", u"\rReturn", u"2"),
        C(u"Ann", u"O'Neil", u"'quoted", u"3"),
    };
    const QByteArray file = WriteContactsCsv(contacts);
    EXPECT_EQ(file, "\xEF\xBB\xBF"
                    "First Name,Last Name,Company,Fax Number\r\n"
                    "\"'=HYPERLINK(\"\"http://x\"\")\",'+cmd|' /C calc'!A0,'@SUM(1),1\r\n"
                    "'-2+3,'\tTab,\"'\rReturn\",2\r\n"
                    "Ann,O'Neil,'quoted,3\r\n");
    EXPECT_EQ(contactsOf(ReadContactsCsv(file)), contacts);
}

// Valid UTF-8, with or without its mark, is read as UTF-8. Otherwise each byte is read as a
// Windows-1252 character, and 0x81, which Windows-1252 leaves unassigned, becomes U+0081.
TEST(ForeignText, IsUtf8WhenValidAndWindows1252Otherwise)
{
    EXPECT_EQ(DecodeForeignText("\xEF\xBB\xBF\xC3\xA9"), QString::fromUtf16(u"\u00E9"));
    EXPECT_EQ(DecodeForeignText("\xC3\xA9"), QString::fromUtf16(u"\u00E9"));
    EXPECT_EQ(DecodeForeignText("\xE9\x80\x9F\x81"),
              QString::fromUtf16(u"\u00E9\u20AC\u0178\u0081"));
}

// A contacts file's encoding, with what the reader says about it.
TEST(ForeignText, AWholeFileIsDecodedLineByLineAndAMixIsReported)
{
    // Long runs in one encoding, so that the single line in the other encoding, added below, is
    // the one reported.
    QByteArray utf8Names;
    for (int i = 0; i < 500; ++i)
        utf8Names += "J\xC3\xBCrgen,1\n";
    QByteArray latinNames;
    for (int i = 0; i < 20; ++i)
        latinNames += "J\xFCrgen,1\n";
    // Encodes a line in a wide encoding, with or without a byte-order mark.
    const auto wide = [](const char16_t *text, QStringEncoder::Encoding encoding, bool bom) {
        QStringEncoder encoder(encoding, bom ? QStringEncoder::Flag::WriteBom
                                             : QStringEncoder::Flag::Default);
        return QByteArray(encoder(QString::fromUtf16(text)));
    };
    const QString juergen = QString::fromUtf16(u"J\u00FCrgen,1\n");
    // The text is decoded line by line. A line that is not in the file's main encoding is read in
    // the other one and reported, with the count and up to ten line numbers, the rest summed up as
    // 'and N more'. Wide encodings are recognised with or without a mark and bring no note. A lone
    // UTF-16 surrogate becomes U+FFFD and gets its own note.
    struct EncodingCase
    {
        const char *name;
        QByteArray file;
        QString text; // empty: not compared
        QString note; // empty: no note
    } cases[] = {
        {"ASCII", "Ann,1\n", QStringLiteral("Ann,1\n"), {}},
        {"UTF-8", "J\xC3\xBCrgen,1\n", juergen, {}},
        {"UTF-8 after its mark", "\xEF\xBB\xBFJ\xC3\xBCrgen,1\n", juergen, {}},
        {"UTF-8 after its mark but for one line",
         "\xEF\xBB\xBF"
         "Ann,1\n\xE9,2\n",
         QString::fromUtf16(u"Ann,1\n\u00E9,2\n"),
         QStringLiteral("The file is UTF-8 but for 1 line(s), which were read as Windows-1252: "
                        "line 2.")},
        {"Windows-1252 throughout",
         "J\xFCrgen,1\n\x80,2\n",
         QString::fromUtf16(u"J\u00FCrgen,1\n\u20AC,2\n"),
         {}},
        {"UTF-8 but for one stray byte at the end", utf8Names + "\xE9",
         juergen.repeated(500) + u"\u00E9",
         QStringLiteral("The file is UTF-8 but for 1 line(s), which were read as Windows-1252: "
                        "line 501.")},
        {"Windows-1252 but for one UTF-8 line", latinNames + "Zo\xC3\xAB,2\n",
         juergen.repeated(20) + QString::fromUtf16(u"Zo\u00EB,2\n"),
         QStringLiteral("The file is Windows-1252 but for 1 line(s), which were read as UTF-8: "
                        "line 21.")},
        {"many stray lines are counted, a few listed",
         QByteArray("J\xC3\xBCrgen\n").repeated(13) + QByteArray("\xE9\n").repeated(12),
         {},
         QStringLiteral("The file is UTF-8 but for 12 line(s), which were read as Windows-1252: "
                        "line 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 and 2 more.")},
        {"UTF-16LE after its mark",
         wide(u"J\u00FCrgen,1\n", QStringEncoder::Utf16LE, true),
         juergen,
         {}},
        {"UTF-16BE after its mark",
         wide(u"J\u00FCrgen,1\n", QStringEncoder::Utf16BE, true),
         juergen,
         {}},
        {"UTF-16LE without a mark",
         wide(u"J\u00FCrgen,1\n", QStringEncoder::Utf16LE, false),
         juergen,
         {}},
        {"UTF-16BE without a mark",
         wide(u"J\u00FCrgen,1\n", QStringEncoder::Utf16BE, false),
         juergen,
         {}},
        {"UTF-32LE after its mark",
         wide(u"J\u00FCrgen,1\n", QStringEncoder::Utf32LE, true),
         juergen,
         {}},
        {"UTF-32BE without a mark",
         wide(u"J\u00FCrgen,1\n", QStringEncoder::Utf32BE, false),
         juergen,
         {}},
        {"UTF-16 with a lone surrogate", QByteArray("\xFF\xFEJ\0\x00\xD8,\0", 8),
         QString::fromUtf16(u"J\uFFFD,"),
         QStringLiteral("The file is UTF-16 with damaged characters, which were read as "
                        "\"\uFFFD\".")},
    };
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ForeignText decoded = DecodeForeignFile(c.file);
        // Cases with no expected text check only the notes.
        if (!c.text.isEmpty()) {
            EXPECT_EQ(decoded.text, c.text);
        }
        EXPECT_EQ(decoded.notes, c.note.isEmpty() ? QStringList() : QStringList{c.note});
    }
}

TEST(ForeignText, TheReadersPassOnTheNotesAndReadWideVCards)
{
    const ForeignContacts csv = ReadContactsCsv("First Name,Fax\nJ\xC3\xBCrgen,1\nZ\xE9,2\n");
    EXPECT_EQ(contactsOf(csv),
              QList<Contact>({C(u"J\u00FCrgen", u"", u"", u"1"), C(u"Z\u00E9", u"", u"", u"2")}));
    ASSERT_EQ(csv.notes.size(), 1);
    EXPECT_TRUE(csv.notes[0].endsWith(u"line 3.")) << csv.notes[0].toStdString();

    const QString card =
        QString::fromUtf16(u"BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\u00FCller;J\u00FCrgen;;;\r\n"
                           u"TEL;TYPE=FAX:1\r\nEND:VCARD\r\n");
    for (const auto encoding : {QStringEncoder::Utf16LE, QStringEncoder::Utf16BE,
                                QStringEncoder::Utf32LE, QStringEncoder::Utf32BE}) {
        for (const bool bom : {true, false}) {
            // Builds the same card in each wide form in turn.
            QStringEncoder encoder(encoding, bom ? QStringEncoder::Flag::WriteBom
                                                 : QStringEncoder::Flag::Default);
            const ForeignContacts read = ReadVCards(encoder(card));
            EXPECT_EQ(contactsOf(read),
                      QList<Contact>({C(u"J\u00FCrgen", u"M\u00FCller", u"", u"1")}))
                << int(encoding) << bom;
            EXPECT_TRUE(read.notes.isEmpty());
        }
    }
    // Zero bytes in no form the reader knows: it says what it found.
    try {
        ReadVCards(QByteArray("\xE9\0\0B\0E\0G", 8));
        ADD_FAILURE() << "no error";
    } catch (const VelquinError &error) {
        EXPECT_TRUE(error.message().contains(u"UTF-16 or UTF-32")) << error.message().toStdString();
    }
}
