/*
 * Tests the address book, which holds one contact per line: first name, last name, company and fax
 * number, joined by '$@#'. It covers the checks that keep a field from breaking that line,
 * sorting, and AddressBookFile, which loads and saves the whole book. SaveAddressToFile adds one
 * contact to that file and is held to the same size limits. The file tests start from the book the
 * folder setup leaves, which holds one sample contact.
 */
#include "common/folders.h"
#include "common/velquinerror.h"
#include "contacts/addressbookfile.h"
#include "platform/codepage.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <filesystem>
#include <thread>
#include <vector>

using CodePage::TextEncoding;
using TestSupport::readFile;
using TestSupport::writeFile;

// ReadOneRow splits from the left into at most four fields. Missing fields stay empty, and extra
// separators stay in the fax number, the only field that is cut, at 1000 characters. RecipientOf
// gives 'fax@first last', keeping the blank when the last name is empty.
TEST(AddressBookRow, SplitsLinesIntoTheFourFields)
{
    const QString longNumber(1500, u'7');
    const struct
    {
        QString line;
        Contact contact;
    } cases[] = {
        {QStringLiteral("Test$@#Number$@#$@#15550100123"),
         {QStringLiteral("Test"), QStringLiteral("Number"), QString(),
          QStringLiteral("15550100123")}},
        {QStringLiteral("bob$@#$@#Acme$@#4930123"),
         {QStringLiteral("bob"), QString(), QStringLiteral("Acme"), QStringLiteral("4930123")}},
        // Only the fax number is cut, at 1000 characters.
        {QStringLiteral("A$@#B$@#C$@#") + longNumber,
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), longNumber.left(1000)}},
        // Lines with fewer separators give the fields they have; the rest stay empty.
        {QStringLiteral("Ann$@#Lee"), {QStringLiteral("Ann"), QStringLiteral("Lee"), {}, {}}},
        {QStringLiteral("just a note"), {QStringLiteral("just a note"), {}, {}, {}}},
        // A separator too many stays in the fax number.
        {QStringLiteral("a$@#b$@#c$@#1$@#2"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("1$@#2")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.left(60).toStdString());
        EXPECT_EQ(ReadOneRow(c.line), c.contact);
    }
    const Contact sample = ReadOneRow(cases[0].line);
    EXPECT_EQ(WriteOneRow(sample), cases[0].line);
    EXPECT_EQ(RecipientOf(sample), QStringLiteral("15550100123@Test Number"));
    // Without a last name the blank after the first name stays.
    EXPECT_EQ(RecipientOf(cases[1].contact), QStringLiteral("4930123@bob "));
}

// ContactStoreError is empty for a contact that can be stored. Otherwise it names the field and
// the separator it holds. A line break in a field is refused too.
TEST(AddressBookRow, AFieldThatWouldChangeTheLineCannotBeStored)
{
    EXPECT_TRUE(ContactStoreError({QStringLiteral("Ann"), {}, {}, QStringLiteral("1")}).isEmpty());
    const QString separator =
        ContactStoreError({QStringLiteral("Ann"), {}, QStringLiteral("A$@#B"), {}});
    EXPECT_TRUE(separator.contains(QStringLiteral("company"))) << separator.toStdString();
    EXPECT_TRUE(separator.contains(QStringLiteral("$@#")));
    EXPECT_FALSE(ContactStoreError({QStringLiteral("A\nB"), {}, {}, {}}).isEmpty());
}

TEST(AddressBookSort, IgnoresCaseAndFollowsTheUsersLocale)
{
    QStringList lines = {QStringLiteral("Carol$@#$@#$@#2"), QStringLiteral("bob$@#$@#$@#1"),
                         QStringLiteral("Alice$@#$@#$@#3")};
    SortAddressLines(lines);
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("Alice$@#$@#$@#3"), QStringLiteral("bob$@#$@#$@#1"),
                           QStringLiteral("Carol$@#$@#$@#2")}));

    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QStringList accented = {QStringLiteral("Zoe"), QString::fromUtf16(u"\u00C9mile"),
                            QStringLiteral("eric")};
    SortAddressLines(accented);
    QLocale::setDefault(before);
    EXPECT_EQ(accented, QStringList({QString::fromUtf16(u"\u00C9mile"), QStringLiteral("eric"),
                                     QStringLiteral("Zoe")}));
}

// Each test gets program and data folders in its temporary directory, created before the book is
// used.
class AddressFileTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        Folders::checkDataFolders();
    }
};

// In each of the four encodings, loading drops the blank line. The sorted book is then saved in
// the same encoding, with CRLF after every line, including the line that was read with a bare LF.
TEST_F(AddressFileTest, RewritesInTheEncodingItWasRead)
{
    const QString fileName = AddressBookFileName();
    const QString joerg = QString::fromUtf16(u"J\u00F6rg$@#$@#$@#4930");
    for (const TextEncoding encoding :
         {TextEncoding::Ansi, TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
        SCOPED_TRACE(int(encoding));
        writeFile(fileName,
                  CodePage::encodeText(QString(joerg + u"\r\n\r\nann$@#$@#$@#1\n"), encoding));
        AddressBookFile book(fileName);
        book.load();
        // Empty lines hold no contact.
        EXPECT_EQ(book.lines(), QStringList({joerg, QStringLiteral("ann$@#$@#$@#1")}));
        book.sort();
        book.save();
        EXPECT_EQ(readFile(fileName),
                  CodePage::encodeText(
                      QString(QStringLiteral("ann$@#$@#$@#1\r\n") + joerg + u"\r\n"), encoding));
    }
}

// The new contact goes after the sample one, unsorted. When the file and its 'address' folder are
// gone, both are made again, the folder with mode 0700.
TEST_F(AddressFileTest, SaveAddressToFileAppendsWithoutSorting)
{
    const QString fileName = AddressBookFileName();
    SaveAddressToFile(QStringLiteral("Anna"), QString(), QString(), QStringLiteral("15550100"));
    EXPECT_EQ(readFile(fileName), "Test$@#Number$@#$@#15550100123\r\nAnna$@#$@#$@#15550100\r\n");

    // A file without its last line end and without the "address" folder.
    QFile::remove(fileName);
    QDir(Folders::DataDir()).rmdir(QStringLiteral("address"));
    SaveAddressToFile(QStringLiteral("Bea"), QStringLiteral("Lu"), QStringLiteral("X"),
                      QStringLiteral("1"));
    EXPECT_EQ(readFile(fileName), "Bea$@#Lu$@#X$@#1\r\n");
    EXPECT_EQ(std::filesystem::status(QFileInfo(fileName).path().toStdString()).permissions(),
              std::filesystem::perms::owner_all);
}

// Four threads of 25 saves each must leave all 100 contacts plus the sample one, which stays
// first.
TEST_F(AddressFileTest, ContactsSavedOnSeveralThreadsAtOnceAreAllKept)
{
    // Each save reads the whole book and writes it back: unserialised, one would write over
    // the contact another had just added.
    constexpr int Threads = 4;
    constexpr int PerThread = 25;
    std::vector<std::thread> savers;
    for (int t = 0; t < Threads; ++t)
        savers.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i)
                SaveAddressToFile(QStringLiteral("T%1-%2").arg(t).arg(i), {}, {},
                                  QStringLiteral("1"));
        });
    for (std::thread &saver : savers)
        saver.join();
    AddressBookFile book(AddressBookFileName());
    book.load();
    EXPECT_EQ(book.lines().size(), 1 + Threads * PerThread);
    EXPECT_EQ(book.lines().constFirst(), QStringLiteral("Test$@#Number$@#$@#15550100123"));
}

// The refusal names the field, and the file's bytes stay as they were.
TEST_F(AddressFileTest, AContactWithTheSeparatorIsRefusedAndTheFileKept)
{
    const QByteArray before = readFile(AddressBookFileName());
    try {
        SaveAddressToFile(QStringLiteral("Ann$@#"), QString(), QString(), QStringLiteral("1"));
        FAIL() << "saved";
    } catch (const VelquinError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("first name")))
            << error.message().toStdString();
    }
    EXPECT_EQ(readFile(AddressBookFileName()), before);
}

// A 33 MiB file is refused by load and by SaveAddressToFile, and its size is left as it was.
TEST_F(AddressFileTest, AFileTooLargeForAnAddressBookIsNotRead)
{
    QFile file(AddressBookFileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(33 * 1024 * 1024));
    file.close();
    AddressBookFile book(AddressBookFileName());
    EXPECT_THROW(book.load(), VelquinError);
    EXPECT_THROW(SaveAddressToFile(QStringLiteral("A"), {}, {}, QStringLiteral("1")), VelquinError);
    EXPECT_EQ(QFileInfo(AddressBookFileName()).size(), 33 * 1024 * 1024);
}

// A name the code page cannot encode makes the save rewrite the whole book, the sample line
// included, as UTF-8 with a byte-order mark.
TEST_F(AddressFileTest, ANameTheCodePageCannotHoldTurnsTheFileIntoUtf8)
{
    SaveAddressToFile(QString::fromUtf16(u"\u5C71\u7530"), QString(), QString(),
                      QStringLiteral("1"));
    EXPECT_EQ(readFile(AddressBookFileName()), "\xEF\xBB\xBFTest$@#Number$@#$@#15550100123\r\n"
                                               "\xE5\xB1\xB1\xE7\x94\xB0$@#$@#$@#1\r\n");
}

// Thirty-three lines of about 1 MiB each push the book past what load accepts. So save throws
// instead of writing the book, and the old bytes remain.
TEST_F(AddressFileTest, ABookTooLargeToBeReadAgainIsNotWritten)
{
    const QByteArray before = readFile(AddressBookFileName());
    AddressBookFile book(AddressBookFileName());
    book.load();
    const QString line = WriteOneRow(QString(1024 * 1024, u'a'), {}, {}, QStringLiteral("1"));
    for (int i = 0; i < 33; ++i)
        book.append(line);
    EXPECT_THROW(book.save(), VelquinError);
    EXPECT_EQ(readFile(AddressBookFileName()), before);
}
