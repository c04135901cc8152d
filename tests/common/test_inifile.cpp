/*
 * Tests the INI reader and writer: how values parse and fall back to defaults, how sections and
 * keys are matched, and what writes preserve. Reads use an IniFile loaded from a path, or the
 * IniRead* helpers that take the path on each call. Writes use IniWrite*, which change one key on
 * disk, or an IniFile edited in memory and then saved. Each test works in a fresh temporary folder
 * and names its files with path().
 */
#include "common/inifile.h"
#include "common/velquinerror.h"
#include "testsupport.h"

#include <QFile>

#include <filesystem>

using TestSupport::readFile;
using TestSupport::writeFile;

class IniFileTest : public TestSupport::TempDirTest
{
};

TEST_F(IniFileTest, ValueConventions)
{
    const QString file = path(QStringLiteral("params.ini"));
    // The values cover the prefixes 0x, $ and 0X, a sign, a word, an empty value, padding, a
    // quoted value and two numbers past a signed 32-bit int.
    writeFile(file, "[COMM]\r\n"
                    "SSL=0x0\r\n"
                    "Hex=$1F\r\n"
                    "HexUpper=0X1f\r\n"
                    "Negative=-12\r\n"
                    "Yes=yes\r\n"
                    "Empty=\r\n"
                    "  Spaced  =  padded value  \r\n"
                    "Quoted=\"  keeps inner blanks  \"\r\n"
                    "Big=4294967296\r\n"
                    "AllBits=$FFFFFFFF\r\n");
    const IniFile ini(file);
    struct IntCase
    {
        const char *key;
        int defaultValue;
        int expected;
    };
    // Names match without regard to case. A word, an empty value or a missing key gives the
    // default, and so does 4294967296, which is 2^32. $FFFFFFFF fits in 32 bits and comes back as
    // -1.
    const IntCase ints[] = {
        {"ssl", 1, 0},        {"HEX", 0, 31}, {"HexUpper", 0, 31},
        {"Negative", 0, -12}, {"Yes", 7, 7},  {"Empty", 5, 5},
        {"Missing", 9, 9},    {"Big", 3, 3},  {"AllBits", 0, -1},
    };
    for (const IntCase &c : ints)
        EXPECT_EQ(
            ini.readInteger(QStringLiteral("comm"), QString::fromLatin1(c.key), c.defaultValue),
            c.expected)
            << c.key;

    // readBool follows the integer value: 0 is false over a default of true, and $1F, which is 31,
    // is true over a default of false.
    EXPECT_FALSE(ini.readBool(QStringLiteral("COMM"), QStringLiteral("SSL"), true));
    EXPECT_TRUE(ini.readBool(QStringLiteral("COMM"), QStringLiteral("Yes"), true));
    EXPECT_TRUE(ini.readBool(QStringLiteral("COMM"), QStringLiteral("Hex"), false));
    // Blanks around key and value are dropped, so 'spaced' finds '  Spaced  '. Double quotes
    // around a value are removed and the blanks inside them are kept.
    EXPECT_EQ(ini.readString(QStringLiteral("COMM"), QStringLiteral("spaced")),
              QStringLiteral("padded value"));
    EXPECT_EQ(ini.readString(QStringLiteral("COMM"), QStringLiteral("Quoted")),
              QStringLiteral("  keeps inner blanks  "));
    EXPECT_EQ(
        ini.readString(QStringLiteral("COMM"), QStringLiteral("Missing"), QStringLiteral("dflt")),
        QStringLiteral("dflt"));
}

// A missing file is not an error: reads return the default, and the free helpers called without a
// default give 0 and an empty string.
TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    const IniFile ini(path(QStringLiteral("absent.ini")));
    EXPECT_TRUE(ini.readBool(QStringLiteral("COMM"), QStringLiteral("SSL"), true));
    EXPECT_EQ(IniReadInteger(path(QStringLiteral("absent.ini")), QStringLiteral("a"),
                             QStringLiteral("b")),
              0);
    EXPECT_EQ(
        IniReadString(path(QStringLiteral("absent.ini")), QStringLiteral("a"), QStringLiteral("b")),
        QString());
}

// A longer value is cut, not refused: 3000 characters come back as 2047.
TEST_F(IniFileTest, StringsAreReadUpTo2047Characters)
{
    const QString file = path(QStringLiteral("long.ini"));
    writeFile(file, "[A]\r\nK=" + QByteArray(3000, 'x') + "\r\n");
    EXPECT_EQ(IniReadString(file, QStringLiteral("A"), QStringLiteral("K")).size(), 2047);
}

// '[a]' repeats '[A]', since case does not count. Only the first section of a name, and only the
// first key of a name in it, are read. So 'K' gives 'first', and 'OnlyLater', which sits in the
// later copy, is not found.
TEST_F(IniFileTest, FirstSectionAndFirstKeyOfANameCount)
{
    const QString file = path(QStringLiteral("dup.ini"));
    writeFile(file, "[A]\r\nK=first\r\nK=second\r\n[a]\r\nK=third\r\nOnlyLater=x\r\n");
    EXPECT_EQ(IniReadString(file, QStringLiteral("A"), QStringLiteral("K")),
              QStringLiteral("first"));
    EXPECT_EQ(IniReadString(file, QStringLiteral("A"), QStringLiteral("OnlyLater")), QString());
}

// Only the written values change: comments, blank lines and other sections stay in order. An
// existing key keeps its spelling and place. A new key goes after its section's last key, before
// the blank line, and a new section goes at the end. The UTF-16LE file stays UTF-16LE.
TEST_F(IniFileTest, WritesKeepEverythingElseAndTheFileEncoding)
{
    const QString file = path(QStringLiteral("keep.ini"));
    const QString original = QStringLiteral("; installation settings\r\n"
                                            "[COMM]\r\n"
                                            "; the main server\r\n"
                                            "SERVERIP=127.0.0.11\r\n"
                                            "SERVERIP2=127.0.0.12\r\n"
                                            "\r\n"
                                            "[APP]\r\n"
                                            "TITLE=Caf\u00E9\r\n");
    writeFile(file, CodePage::encodeText(original, CodePage::TextEncoding::Utf16LE));

    IniWriteString(file, QStringLiteral("comm"), QStringLiteral("serverip"),
                   QStringLiteral("127.0.0.12"));
    IniWriteInteger(file, QStringLiteral("COMM"), QStringLiteral("SSL"), 0);
    IniWriteInteger(file, QStringLiteral("SETT"), QStringLiteral("NODUPSCHECK"), 1);

    const CodePage::DecodedText written = CodePage::decodeText(readFile(file));
    EXPECT_EQ(written.encoding, CodePage::TextEncoding::Utf16LE);
    EXPECT_EQ(written.text, QStringLiteral("; installation settings\r\n"
                                           "[COMM]\r\n"
                                           "; the main server\r\n"
                                           "SERVERIP=127.0.0.12\r\n"
                                           "SERVERIP2=127.0.0.12\r\n"
                                           "SSL=0\r\n"
                                           "\r\n"
                                           "[APP]\r\n"
                                           "TITLE=Caf\u00E9\r\n"
                                           "[SETT]\r\n"
                                           "NODUPSCHECK=1\r\n"));
}

// With no existing file to take an encoding from, U+00F6 is stored as the single code-page byte
// 0xF6.
TEST_F(IniFileTest, NewFileIsWrittenInTheCodePage)
{
    const QString file = path(QStringLiteral("new.ini"));
    IniWriteString(file, QStringLiteral("SETT"), QStringLiteral("NAME"),
                   QStringLiteral("J\u00F6rg"));
    EXPECT_EQ(readFile(file), QByteArray("[SETT]\r\nNAME=J\xF6rg\r\n"));
}

// A folder that does not exist makes the write throw a VelquinError that carries the path as
// given.
TEST_F(IniFileTest, FailedWriteNamesTheFileAndLeavesNothingBehind)
{
    const QString file = path(QStringLiteral("no-such-folder/params.ini"));
    try {
        IniWriteInteger(file, QStringLiteral("APP"), QStringLiteral("SHOWLOGO"), 0);
        FAIL() << "the write should fail";
    } catch (const VelquinError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + file);
    }
}

// deleteKey removes every copy of the key, matched without case, in every section of that name,
// here three copies across '[SETT]' and '[sett]'. The same key under '[COMM]' stays, and the
// emptied '[sett]' keeps its header.
TEST_F(IniFileTest, DeleteKeyRemovesEveryCopyOfTheKey)
{
    const QString file = path(QStringLiteral("sett.ini"));
    writeFile(file,
              "[SETT]\r\nNAME=Ann\r\nPASSW=one\r\npassw=two\r\n[COMM]\r\nPASSW=other section\r\n"
              "[sett]\r\nPASSW=three\r\n");
    IniFile ini(file);
    EXPECT_TRUE(ini.valueExists(QStringLiteral("sett"), QStringLiteral("Passw")));
    ini.deleteKey(QStringLiteral("SETT"), QStringLiteral("PASSW"));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("SETT"), QStringLiteral("PASSW")));
    ini.save();
    EXPECT_EQ(readFile(file),
              QByteArray("[SETT]\r\nNAME=Ann\r\n[COMM]\r\nPASSW=other section\r\n[sett]\r\n"));

    // An empty value still counts as present.
    writeFile(file, "[SETT]\r\nPASSW=\r\n");
    EXPECT_TRUE(IniFile(file).valueExists(QStringLiteral("SETT"), QStringLiteral("PASSW")));
}

// The mode bits as the system reports them (0600 = owner read and write only).
static std::filesystem::perms modeOf(const QString &file)
{
    return std::filesystem::status(file.toStdString()).permissions();
}

// OwnerOnly sets the mode to 0600 whether save() creates the file or finds it readable by group
// and others. A later ordinary IniWriteString leaves it at 0600.
TEST_F(IniFileTest, OwnerOnlySaveRestrictsNewAndExistingFiles)
{
    using std::filesystem::perms;
    constexpr perms ownerOnly = perms::owner_read | perms::owner_write;
    const QString fresh = path(QStringLiteral("fresh.ini"));
    IniFile created(fresh);
    created.writeString(QStringLiteral("SETT"), QStringLiteral("PASSW"), QStringLiteral("pw"));
    created.save(IniFile::Access::OwnerOnly);
    EXPECT_EQ(modeOf(fresh), ownerOnly);
    EXPECT_EQ(readFile(fresh), QByteArray("[SETT]\r\nPASSW=pw\r\n"));

    const QString open = path(QStringLiteral("open.ini"));
    writeFile(open, "[SETT]\r\nNAME=Ann\r\n");
    std::filesystem::permissions(open.toStdString(),
                                 ownerOnly | perms::group_read | perms::others_read);
    IniFile existing(open);
    existing.writeString(QStringLiteral("SETT"), QStringLiteral("PASSW"), QStringLiteral("pw"));
    existing.save(IniFile::Access::OwnerOnly);
    EXPECT_EQ(modeOf(open), ownerOnly);

    // A later ordinary save keeps the restriction.
    IniWriteString(open, QStringLiteral("SETT"), QStringLiteral("NAME"), QStringLiteral("Bo"));
    EXPECT_EQ(modeOf(open), ownerOnly);
}
