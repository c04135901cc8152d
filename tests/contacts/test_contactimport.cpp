/*
 * Tests the contact import and export path: BookFaxNumber turns a typed fax number into the book's
 * form, MergeContacts adds foreign contacts to an AddressBookFile and explains every skip, and
 * ImportContactsFile and ExportContactsFile move whole vCard or CSV files in and out of the book.
 * Every book line holds first name, last name, company and fax number joined by "$@#", so that
 * sequence, line breaks, control characters and overlong fields are refused or removed. The last
 * test checks the lock file that guards the book against a second holder, using a manual clock so
 * the timeout can be reached without waiting.
 */
#include "common/folders.h"
#include "common/velquinerror.h"
#include "contacts/addressbookfile.h"
#include "contacts/contactimport.h"
#include "manualclock.h"
#include "platform/codepage.h"
#include "platform/filelock.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

using TestSupport::readFile;
using TestSupport::writeFile;

// Spaces of every kind, brackets, dots and dashes are dropped, and a leading "+" is dropped as
// well. Letters and non-ASCII digits stay, so refusing them is left to the caller.
TEST(BookFaxNumber, KeepsTheNumbersMeaningInTheBooksForm)
{
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"+49 (30) 1234-55", u"4930123455"},
        {u"030 1234 77", u"030123477"},
        {u"  +1.555.010.0199 ", u"15550100199"},
        {u"[0049] 30\t12\u00A034", u"0049301234"},
        {u"+44\u2013020\u22127946", u"440207946"}, // en dash and minus sign
        {u"", u""},
        {u"+", u""},
        {u"0800-FAX-ME", u"0800FAXME"}, // left for the caller to refuse
        {u"1+2", u"1+2"},               // a "+" only counts in front
        {u"\u0661\u0662\u0663", u"\u0661\u0662\u0663"},
    };
    // The typed text is streamed on failure so the failing case can be told apart.
    for (const auto &[typed, book] : cases)
        EXPECT_EQ(BookFaxNumber(QStringView(typed)), QString::fromUtf16(book))
            << QString::fromUtf16(typed).toStdString();
}

using namespace std::chrono_literals;

namespace {

// Parameters come in the order the tests read best, with company last and empty by default, while
// the Contact is built as first, last, company, number.
ForeignContact foreign(const char16_t *first, const char16_t *last, const char16_t *number,
                       const char *where, const char16_t *company = u"")
{
    return {{QString::fromUtf16(first), QString::fromUtf16(last), QString::fromUtf16(company),
             QString::fromUtf16(number)},
            QString::fromLatin1(where)};
}

} // namespace

// Each test gets a fresh temporary directory, so books and exported files never carry over between
// tests.
class ContactImportTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Program and docs folders are created inside the temporary directory before any test asks
        // for AddressBookFileName.
        Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        Folders::checkDataFolders();
    }
    QString file(const char *name) const { return path(QString::fromLatin1(name)); }
    // Reads a book back as contacts by parsing each stored line with ReadOneRow, so the tests
    // compare fields rather than raw text.
    static QList<Contact> bookContacts(const QString &bookFile)
    {
        AddressBookFile book(bookFile);
        book.load();
        QList<Contact> contacts;
        for (const QString &line : book.lines())
            contacts.append(ReadOneRow(line));
        return contacts;
    }
};

TEST_F(ContactImportTest, SkipsAndCountsDuplicatesAndWhatTheBookCannotHold)
{
    AddressBookFile book(file("book.lst"));
    // The existing line has an empty company between the two "$@#" in the middle.
    book.append(QStringLiteral("Ann$@#Lee$@#$@#4930123455"));
    // The nine cards trace as follows. Card 1 matches the existing name and number once
    // normalised, even with another company. Card 2 is new. Card 3 normalises to the same number
    // as card 2. Cards 4 and 8 hold the separator, card 5 a line break, card 6 no number and card
    // 7 letters. Card 9 differs in last name only, so it is new.
    const ImportResult result =
        MergeContacts(book, {
                                foreign(u"Ann", u"Lee", u"+49 (30) 1234-55", "card 1", u"Other Co"),
                                foreign(u"Ann", u"Lee", u"030 1234 77", "card 2"),
                                foreign(u"Ann", u"Lee", u"030-1234-77", "card 3"),
                                foreign(u"Bo$@#", u"Chen", u"1", "card 4"),
                                foreign(u"Cy", u"Two\nLines", u"2", "card 5"),
                                foreign(u"Di", u"", u"", "card 6"),
                                foreign(u"Ed", u"", u"0800 FAX", "card 7"),
                                foreign(u"", u"", u"3", "card 8", u"Only$@#Co"),
                                foreign(u"Ann", u"Lea", u"4930123455", "card 9"),
                            });
    EXPECT_EQ(result.imported, 2);
    EXPECT_EQ(result.skipped, 7);
    EXPECT_EQ(result.summary(), QStringLiteral("2 imported, 7 skipped"));
    // Imported lines are appended in the order of the cards, after the line that was already
    // there.
    EXPECT_EQ(book.lines(), QStringList({QStringLiteral("Ann$@#Lee$@#$@#4930123455"),
                                         QStringLiteral("Ann$@#Lee$@#$@#030123477"),
                                         QStringLiteral("Ann$@#Lea$@#$@#4930123455")}));
    // Reasons follow card order, and each starts with the card's label and the name shown for it.
    // A line break is shown as a space, and the company is shown only when both names are empty.
    ASSERT_EQ(result.reasons.size(), 7);
    const std::pair<const char *, const char *> expected[] = {
        {"card 1 (Ann Lee): ", "already in the address book"},
        {"card 3 (Ann Lee): ", "come earlier in the file"},
        {"card 4 (Bo$@# Chen): ", "contains \"$@#\""},
        {"card 5 (Cy Two Lines): ", "line break"},
        {"card 6 (Di): ", "no fax number"},
        {"card 7 (Ed): ", "\"0800 FAX\" holds more than digits"},
        {"card 8 (Only$@#Co): ", "contains \"$@#\""},
    };
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(result.reasons[i].startsWith(QLatin1String(expected[i].first)))
            << result.reasons[i].toStdString();
        EXPECT_TRUE(result.reasons[i].contains(QLatin1String(expected[i].second)))
            << result.reasons[i].toStdString();
    }
    // A report limited to two reasons has four lines, and its last line counts the five reasons
    // left out.
    const QString report = result.report(2);
    EXPECT_EQ(report.count(u'\n'), 3);
    EXPECT_TRUE(report.endsWith(QStringLiteral("... and 5 more."))) << report.toStdString();
}

TEST_F(ContactImportTest, ACharacterTheCodePageCannotHoldTurnsTheBookIntoUtf8)
{
    const QString bookFile = AddressBookFileName();
    // The book starts in the single-byte code page, with CRLF line ends.
    writeFile(bookFile, "J\xF6rg$@#M\xFCller$@#$@#1\r\n");
    writeFile(file("latin.csv"), "First Name,Fax\r\nZo\xC3\xAB,2\r\n");
    EXPECT_EQ(ImportContactsFile(file("latin.csv"), bookFile).imported, 1);
    // Windows-1252 holds every character so far: the book stays in it.
    EXPECT_EQ(readFile(bookFile), "J\xF6rg$@#M\xFCller$@#$@#1\r\nZo\xEB$@#$@#$@#2\r\n");

    // A vCard N field gives the family name first and the given name second. The given name here
    // holds an emoji and the family name holds characters outside the code page.
    writeFile(file("cjk.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:\xE5\xB1\xB1\xE7\x94\xB0;"
                               "Kei\xF0\x9F\x98\x80;;;\r\nTEL;TYPE=FAX:+81 3\r\nEND:VCARD\r\n");
    const ImportResult result = ImportContactsFile(file("cjk.vcf"), bookFile);
    EXPECT_EQ(result.summary(), QStringLiteral("1 imported, 0 skipped"));
    // Once a single character cannot be encoded, every line is rewritten in UTF-8 behind a byte
    // order mark, the old lines included. "+81 3" becomes "813".
    EXPECT_EQ(readFile(bookFile), "\xEF\xBB\xBF"
                                  "J\xC3\xB6rg$@#M\xC3\xBCller$@#$@#1\r\n"
                                  "Kei\xF0\x9F\x98\x80$@#\xE5\xB1\xB1\xE7\x94\xB0$@#$@#813\r\n"
                                  "Zo\xC3\xAB$@#$@#$@#2\r\n");
}

// Each file fails for its own reason: a vCard body behind a .txt name, a CSV with no contact
// columns, a .vcf holding no card, a 65 MiB file, and a path that does not exist.
TEST_F(ContactImportTest, RefusesWhatIsNoContactsFileAndLeavesTheBook)
{
    const QString bookFile = AddressBookFileName();
    const QByteArray before = readFile(bookFile);
    writeFile(file("notes.txt"), "BEGIN:VCARD\r\nN:A;;;;\r\nEND:VCARD\r\n");
    writeFile(file("table.csv"), "Colour,Size\r\nred,1\r\n");
    writeFile(file("text.vcf"), "hello\r\n");
    QFile large(file("large.vcf"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // Only the size matters here. The file is left as zero bytes.
    ASSERT_TRUE(large.resize(65 * 1024 * 1024));
    large.close();
    for (const char *name : {"notes.txt", "table.csv", "text.vcf", "large.vcf", "missing.csv"}) {
        SCOPED_TRACE(name);
        try {
            ImportContactsFile(file(name), bookFile);
            ADD_FAILURE() << "imported";
        } catch (const VelquinError &error) {
            // Whatever the cause, the error message must name the file that was refused.
            EXPECT_TRUE(error.message().contains(file(name))) << error.message().toStdString();
        }
    }
    // The book stays byte for byte what it was before the first attempt.
    EXPECT_EQ(readFile(bookFile), before);
    // Export refuses an unknown extension and a folder that does not exist, just as import does.
    EXPECT_THROW(ExportContactsFile(file("out.txt"), bookFile), VelquinError);
    EXPECT_THROW(ExportContactsFile(file("no/such/folder/out.csv"), bookFile), VelquinError);
}

TEST_F(ContactImportTest, ExportsEveryContactOfTheBook)
{
    const QString bookFile = AddressBookFileName();
    // The company "Acme, Inc." holds a comma, which CSV has to quote on export.
    writeFile(bookFile, "Ann$@#Lee$@#Acme, Inc.$@#4930123455\r\nBo$@#$@#$@#1\r\n");
    EXPECT_EQ(ExportContactsFile(file("out.csv"), bookFile), 2);
    // The CSV starts with a UTF-8 byte order mark and a header row, and the empty last name and
    // company of Bo stay as empty columns.
    EXPECT_EQ(readFile(file("out.csv")), "\xEF\xBB\xBF"
                                         "First Name,Last Name,Company,Fax Number\r\n"
                                         "Ann,Lee,\"Acme, Inc.\",4930123455\r\nBo,,,1\r\n");
    EXPECT_EQ(ExportContactsFile(file("out.vcf"), bookFile), 2);
    EXPECT_TRUE(readFile(file("out.vcf")).startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;"));
    // Without a book there is nothing to export, and that is no failure.
    EXPECT_EQ(ExportContactsFile(file("empty.csv"), file("none.lst")), 0);
}

namespace {

// Names in many scripts, with what the formats must escape or quote.
QList<Contact> generatedContacts(int count)
{
    static const char16_t *const names[] = {u"Anna",
                                            u"J\u00F6rg",
                                            u"\u00C9mile",
                                            u"\u0418\u0432\u0430\u043D",
                                            u"\u0394\u03B7\u03BC\u03AE\u03C4\u03C1\u03B7\u03C2",
                                            u"\u5C71\u7530",
                                            u"\u592A\u90CE",
                                            u"\uAE40\uBBFC\uC900",
                                            u"\u0645\u062D\u0645\u062F",
                                            u"\u05D3\u05D5\u05D3",
                                            u"\u0930\u093E\u091C",
                                            u"\u0E2A\u0E21\u0E0A\u0E32\u0E22",
                                            u"\U0001F600 Smile",
                                            u"O'Brien",
                                            u"Lee, Jr.",
                                            u"A;B",
                                            u"Back\\slash",
                                            u"\"Quoted\"",
                                            u"",
                                            u"  Blanks  "};
    // A fixed seed makes the thousand contacts the same on every run, so a failure can be
    // reproduced.
    QRandomGenerator random(21);
    const auto pick = [&random] {
        return QString::fromUtf16(names[random.bounded(int(std::size(names)))]);
    };
    QList<Contact> contacts;
    for (int i = 0; i < count; ++i) {
        // The index appended to the first name keeps all thousand contacts distinct, so none is
        // skipped as a duplicate. The company is empty in one draw of three. The fax number is "0"
        // or "49" followed by a nine-digit number from 100000000 to 199999999.
        Contact contact{pick() + QString::number(i), pick(), random.bounded(3) ? pick() : QString(),
                        QString::number(random.bounded(2) ? 0 : 49) +
                            QString::number(random.bounded(100000000) + 100000000)};
        contacts.append(contact);
    }
    return contacts;
}

// Books need not keep the order of the input, so both sides are sorted by all four fields before
// they are compared.
void sortContacts(QList<Contact> &contacts)
{
    std::sort(contacts.begin(), contacts.end(), [](const Contact &a, const Contact &b) {
        return std::tie(a.firstName, a.lastName, a.company, a.faxNumber) <
               std::tie(b.firstName, b.lastName, b.company, b.faxNumber);
    });
}

} // namespace

TEST_F(ContactImportTest, AThousandContactsRoundTripThroughVCardAndCsv)
{
    QList<Contact> contacts = generatedContacts(1000);
    sortContacts(contacts);
    // Both vCard versions are written, imported into a fresh book, exported as CSV and imported
    // again into a second fresh book. Every stage must give back exactly the generated contacts.
    for (const VCardVersion version : {VCardVersion::V3, VCardVersion::V4}) {
        SCOPED_TRACE(int(version));
        writeFile(file("in.vcf"), WriteVCards(contacts, version));
        const QString first = file(version == VCardVersion::V3 ? "first3.lst" : "first4.lst");
        EXPECT_EQ(ImportContactsFile(file("in.vcf"), first).summary(),
                  QStringLiteral("1000 imported, 0 skipped"));
        QList<Contact> viaVCard = bookContacts(first);
        sortContacts(viaVCard);
        EXPECT_EQ(viaVCard, contacts);

        EXPECT_EQ(ExportContactsFile(file("out.csv"), first), 1000);
        const QString second = file(version == VCardVersion::V3 ? "second3.lst" : "second4.lst");
        EXPECT_EQ(ImportContactsFile(file("out.csv"), second).imported, 1000);
        QList<Contact> viaCsv = bookContacts(second);
        sortContacts(viaCsv);
        EXPECT_EQ(viaCsv, contacts);
        // The scripts beyond the code page made both books UTF-8.
        EXPECT_TRUE(readFile(second).startsWith("\xEF\xBB\xBF"));
    }
    // The book's own export read back.
    EXPECT_EQ(ExportContactsFile(file("out.vcf"), file("second3.lst")), 1000);
    EXPECT_EQ(ImportContactsFile(file("out.vcf"), file("third.lst")).imported, 1000);
    QList<Contact> viaExport = bookContacts(file("third.lst"));
    sortContacts(viaExport);
    EXPECT_EQ(viaExport, contacts);
}

TEST_F(ContactImportTest, AReasonNeverHoldsAHostileFieldWhole)
{
    AddressBookFile book(file("book.lst"));
    // A million characters followed by the separator forces a skip, whose reason must not quote
    // the field in full.
    const QString huge = QString(1000000, u'x') + u"$@#";
    const ImportResult result = MergeContacts(
        book,
        {{{huge, QString(), QString(), QStringLiteral("1")}, QStringLiteral("card 1")},
         {{QStringLiteral("A"), QString(), huge, QStringLiteral("2")}, QStringLiteral("card 2")}});
    EXPECT_EQ(result.skipped, 2);
    for (const QString &reason : result.reasons) {
        // Each reason stays under 500 characters and still opens with the card's label.
        EXPECT_LT(reason.size(), 500);
        EXPECT_TRUE(reason.startsWith(u"card ")) << reason.left(100).toStdString();
    }
    EXPECT_TRUE(book.lines().isEmpty());
}

// Control characters (a terminal's escape sequences among them) stay out of the book and out of
// every reason, and a field longer than the book's bound is skipped with its length.
TEST_F(ContactImportTest, ControlCharactersStayOutAndAnOverlongFieldIsSkipped)
{
    AddressBookFile book(file("book.lst"));
    // A field of exactly the bound is accepted, and one more character makes it too long.
    const QString longest(MaxImportedFieldLength, u'n');
    const auto make = [](const QString &first, const QString &last, const QString &number,
                         const char *where, const QString &company = {}) {
        return ForeignContact{{first, last, company, number}, QString::fromLatin1(where)};
    };
    // Control characters are removed and a tab becomes a space, so card 1 is stored as shown. Card
    // 2 keeps "[2J" in its number, so the number holds more than digits. In card 3, removing
    // "\x01" joins "$@" and "#" into the separator, so the card is skipped. Card 4 is stored at
    // the bound. Cards 5 and 6 are skipped with their lengths, however long the field.
    const ImportResult result = MergeContacts(
        book,
        {
            make(QString::fromUtf16(u"\x1b[31mRed\x1b[0m"), QStringLiteral("Tab\there"),
                 QStringLiteral("1"), "card 1",
                 QString::fromUtf16(u"\x7f"
                                    u"Co\u0085\u009b")),
            make(QStringLiteral("Ed\x1b]0;owned\x07"), {}, QStringLiteral("\x1b[2J0800"), "card 2"),
            // Taking the control out must not make a separator of what is left.
            make(QStringLiteral("$@\x01#"), {}, QStringLiteral("2"), "card 3"),
            make(QStringLiteral("Ann"), {}, QStringLiteral("3"), "card 4", longest),
            make(QStringLiteral("Bo"), {}, QStringLiteral("4"), "card 5", longest + u'n'),
            make(QStringLiteral("\x1b[1m"), {}, QString(30000000, u'5'), "card 6"),
        });
    EXPECT_EQ(result.imported, 2);
    EXPECT_EQ(book.lines(), QStringList({QStringLiteral("[31mRed[0m$@#Tab here$@#Co$@#1"),
                                         u"Ann$@#$@#" + longest + u"$@#3"}));
    ASSERT_EQ(result.reasons.size(), 4);
    EXPECT_EQ(result.reasons[0].left(29), QStringLiteral("card 2 (Ed]0;owned): the fax "));
    EXPECT_TRUE(result.reasons[1].contains(u"contains \"$@#\""));
    EXPECT_EQ(result.reasons[2], QStringLiteral("card 5 (Bo): the company is 256 characters "
                                                "long; the address book takes at most 255."));
    EXPECT_EQ(result.reasons[3], QStringLiteral("card 6 ([1m): the fax number is 30000000 "
                                                "characters long; the address book takes at "
                                                "most 255."));
    // No reason may carry a control character, not even the ones quoted from a field.
    for (const QString &reason : result.reasons) {
        for (const QChar c : reason)
            EXPECT_NE(c.category(), QChar::Other_Control) << reason.toStdString();
    }
}

// The book's lock is a lock file, which a second holder (another thread or process) waits for, up
// to its bound.
TEST_F(ContactImportTest, TheBooksLockIsWaitedForAndItsWaitIsBounded)
{
    const QString bookFile = file("book/addrs.lst");
    ASSERT_TRUE(QDir().mkpath(file("book")));
    // The first holder sits in an optional so it can be released in the middle of the test.
    std::optional<FileLock> held;
    held.emplace(bookFile + u".lock", 0ms);
    ManualClock clock;
    std::atomic<bool> timedOut = false;
    // The second holder may wait 5000 ms on the manual clock. It reports the timeout as a
    // runtime_error saying the lock is "still held".
    std::thread waiter([&] {
        try {
            FileLock second(bookFile + u".lock", 5000ms, clock);
        } catch (const std::runtime_error &error) {
            timedOut = QString::fromLocal8Bit(error.what()).contains(u"still held");
        }
    });
    // The clock is moved on only after the waiter has read it once, so the full wait passes after
    // its first attempt.
    ASSERT_TRUE(TestSupport::waitFor([&] { return clock.reads() > 0; }));
    clock.advance(5000ms);
    waiter.join();
    EXPECT_TRUE(timedOut);
    // Freed, it is had at once.
    held.reset();
    FileLock third(bookFile + u".lock", 0ms);
}
