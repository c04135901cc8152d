/*
 * Runs the built velquin-contacts command with HOME and XDG_CONFIG_HOME inside the test's
 * temporary folder, so the book it writes lies at home/Documents/Velquin/address/addrs.lst there.
 * The tests check an import then export round trip and exit status 1 for a failing file. They also
 * check status 2 with the usage for a wrong command line, eight simultaneous imports that lose no
 * contact, and that a file's control characters never reach standard output.
 */
#include "programrun.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>

#include <memory>
#include <vector>

using TestSupport::readFile;
using TestSupport::writeFile;

using TestSupport::ProgramRun;

// The command works on the address book of the user it runs for: here a HOME of the test's
// own, whose documents folder is HOME/Documents.
class ContactsToolTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // book() expects the book under HOME/Documents, so that folder exists before any run.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("home/Documents"))));
    }
    QString book() const
    {
        return path(QStringLiteral("home/Documents/Velquin/address/addrs.lst"));
    }

    ProgramRun contacts(const QStringList &arguments)
    {
        TestSupport::ProgramOptions options;
        const QString home = path(QStringLiteral("home"));
        options.environment.insert(QStringLiteral("HOME"), home);
        // The configuration folder is also kept inside the test's home, so no real user's settings
        // take part.
        options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + u"/.config");
        return TestSupport::runProgram(TestSupport::toolPath(QStringLiteral("velquin-contacts")),
                                       arguments, options);
    }
};

TEST_F(ContactsToolTest, ImportsIntoTheUsersBookAndExportsIt)
{
    const QString cards = path(QStringLiteral("cards.vcf"));
    // Both cards name Ann Lee, with the fax number written in two ways. Both reduce to the digits
    // 4930123455, so the second card is skipped as coming earlier in the file.
    writeFile(cards,
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL;TYPE=FAX:+49 (30) 1234-55\r\n"
              "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n"
              "TEL;TYPE=FAX:49 30 123455\r\nEND:VCARD\r\n");
    ProgramRun run = contacts({QStringLiteral("import"), cards});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "1 imported, 1 skipped\n"
                       "card 2 (Ann Lee): the same name and number come earlier in the file.\n");
    // A book row joins first name, last name, company and number with "$@#" and ends in CRLF; the
    // company is empty here.
    EXPECT_EQ(readFile(book()), "Ann$@#Lee$@#$@#4930123455\r\n");

    const QString table = path(QStringLiteral("out.csv"));
    run = contacts({QStringLiteral("export"), table});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "1 exported\n");
    // The exported table begins with the UTF-8 byte order mark, then the header row and one row
    // per contact.
    EXPECT_EQ(readFile(table),
              "\xEF\xBB\xBF"
              "First Name,Last Name,Company,Fax Number\r\nAnn,Lee,,4930123455\r\n");
}

TEST_F(ContactsToolTest, AFailureSaysWhyAndAWrongCommandLineShowsTheUsage)
{
    const ProgramRun missing =
        contacts({QStringLiteral("import"), path(QStringLiteral("none.csv"))});
    // A missing input exits 1, with the reason on standard error and nothing on standard output.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith("velquin-contacts: Cannot import"))
        << missing.err.toStdString();
    EXPECT_TRUE(missing.out.isEmpty());
    const ProgramRun wrongKind =
        contacts({QStringLiteral("export"), path(QStringLiteral("out.txt"))});
    EXPECT_EQ(wrongKind.exitCode, 1);
    EXPECT_TRUE(wrongKind.err.contains("(.vcf)")) << wrongKind.err.toStdString();

    // No arguments, a verb without a file, an unknown verb and one file too many each exit 2 and
    // print the usage.
    for (const QStringList &arguments :
         {QStringList(), QStringList{QStringLiteral("import")},
          QStringList{QStringLiteral("merge"), QStringLiteral("a.vcf")},
          QStringList{QStringLiteral("import"), QStringLiteral("a.vcf"),
                      QStringLiteral("b.vcf")}}) {
        const ProgramRun run = contacts(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith("usage: velquin-contacts")) << run.err.toStdString();
    }
    // None of the failing runs creates the book.
    EXPECT_FALSE(QFile::exists(book()));
}

// Imports run at once, as a user's two windows or a script beside a running Velquin would: each
// reads the book under the book's lock, so no import writes back a book without another's
// contacts.
TEST_F(ContactsToolTest, ImportsRunAtOnceKeepEveryContact)
{
    constexpr int Imports = 8;
    constexpr int PerFile = 25;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
    // The processes are started directly rather than through runProgram, which waits for each one
    // to end, so all eight run at the same time.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < Imports; ++i) {
        QByteArray csv = "Name,Fax\r\n";
        for (int n = 0; n < PerFile; ++n)
            csv += "Import" + QByteArray::number(i) + "-" + QByteArray::number(n) + "," +
                   QByteArray::number(1000 + i * PerFile + n) + "\r\n";
        const QString file = path(QStringLiteral("import%1.csv").arg(i));
        writeFile(file, csv);
        auto run = std::make_unique<QProcess>();
        run->setProcessEnvironment(environment);
        run->start(TestSupport::toolPath(QStringLiteral("velquin-contacts")),
                   {QStringLiteral("import"), file});
        runs.push_back(std::move(run));
    }
    for (const auto &run : runs) {
        ASSERT_TRUE(run->waitForFinished(60000));
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
        EXPECT_EQ(run->readAllStandardOutput(), "25 imported, 0 skipped\n");
    }
    const QByteArray book = readFile(this->book());
    // Counting CRLF counts rows: 8 * 25 = 200 only if no import wrote over another's contacts.
    EXPECT_EQ(book.count("\r\n"), Imports * PerFile);
    for (int i = 0; i < Imports; ++i) {
        for (int n = 0; n < PerFile; ++n)
            EXPECT_TRUE(book.contains(
                QByteArray("Import" + QByteArray::number(i) + "-" + QByteArray::number(n) + "$@#")))
                << i << "-" << n;
    }
}

// A hostile file's escape sequences never reach the terminal: not through a skipped contact's
// name, nor through the book.
TEST_F(ContactsToolTest, PrintsNoControlCharacterOfAFile)
{
    const QString cards = path(QStringLiteral("hostile.vcf"));
    // The first card's name holds only escape sequences and it has no fax number, so it is
    // skipped. The second card's last name carries one escape sequence.
    writeFile(cards, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:\x1b]0;owned\x07;\x1b[2J;;;\r\n"
                     "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee\x1b[31m;Ann;;;\r\n"
                     "TEL;TYPE=FAX:1\r\nEND:VCARD\r\n");
    const ProgramRun run = contacts({QStringLiteral("import"), cards});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("1 imported, 1 skipped\ncard 1 (")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("): it has no fax number.\n")) << run.out.toStdString();
    // Every byte printed must be a newline or 0x20 and above, which excludes the escape byte 0x1b
    // and the bell 0x07.
    for (const char c : run.out)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    // The escape byte is dropped from the stored last name, while its printable rest "[31m" stays.
    EXPECT_EQ(readFile(book()), "Ann$@#Lee[31m$@#$@#1\r\n");
}
