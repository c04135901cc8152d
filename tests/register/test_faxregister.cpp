/*
 * Tests for FaxRegister and for the RegisterXml reader and writer beneath it. Most tests build a
 * register on file() in the fixture's temporary folder, open it with LoadFaxData or
 * openForReading, change rows, then call flush() and parse the bytes on disk again with
 * RegisterXml::read, so they check the file and not just the rows in memory. Table-driven tests
 * remove the "fax" folder before each case, so every case starts with no register and no kept
 * damaged copies. Saves run in the background, and several tests rely on flush() or the register's
 * destruction to wait for them.
 */
#include "common/faxfiles.h"
#include "common/velquinerror.h"
#include "register/faxregister.h"
#include "registertestdata.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using TestSupport::readFile;
using TestSupport::writeFile;

using namespace RegisterTestData;

namespace {

// Parses the file's bytes with RegisterXml::read alone, with no FaxRegister involved, so what is
// checked is what a later start would find on disk.
RegisterXml::ReadResult readBack(const QString &file)
{
    return RegisterXml::read(readFile(file));
}

// The register's file once every change made so far has been saved.
RegisterXml::ReadResult saved(FaxRegister &faxData)
{
    // flush() is expected to return true only once every pending save has ended. An EXPECT and not
    // an ASSERT, so the test still reads whatever file is there and reports both failures.
    EXPECT_TRUE(faxData.flush());
    return readBack(faxData.fileName());
}

// A register file as the client wrote it before its rows were held compactly and saved in the
// background: unknown fields with and without type and size, rows with and without values for
// them, text that needs escaping, character references and characters beyond ASCII, an offset
// that is not whole hours, no date, the smallest year, the extreme numbers.
const QByteArray WrittenBefore =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<faxregister version=\"1\">\n"
    "<fields>\n"
    "<field name=\"recip\" type=\"string\" size=\"255\"/>\n"
    "<field name=\"submitted\" type=\"datetime\"/>\n"
    "<field name=\"subject\" type=\"string\" size=\"30\"/>\n"
    "<field name=\"status\" type=\"int32\"/>\n"
    "<field name=\"correlation\" type=\"string\" size=\"100\"/>\n"
    "<field name=\"serverip\" type=\"string\" size=\"40\"/>\n"
    "<field name=\"cptype\" type=\"int32\"/>\n"
    "<field name=\"driver\" type=\"int32\"/>\n"
    "<field name=\"pages\" type=\"int32\"/>\n"
    "<field name=\"note\" size=\"12\"/>\n"
    "</fields>\n"
    "<rows>\n"
    "<r c1=\"15550100123@Anna\" c2=\"2024-05-01T10:05:07.000+02:00\" c3=\"Quarterly report\" "
    "c4=\"1888\" c5=\"6F1C0E3B2A9D4F4E8C1B7A2D5E9F0A13\" c6=\"fax.example.com\" c7=\"1\" c8=\"1\" "
    "c9=\"12\" c10=\"first &amp; &quot;only&quot;\"/>\n"
    "<r c1=\"1555@Ann &quot;&lt;&amp;&gt;&quot; 'x'&#9;tab&#10;line&#13;cr \xc3\xa9"
    "\xe2\x82\xac"
    "\xc2\x81"
    "\" c2=\"2024-12-31T23:59:58.123-03:30\" c3=\"]]&gt; &amp; &lt;subject&gt;\" c4=\"-7\" "
    "c5=\"0B4D6E8F1A2C3E5F7A9B1C3D5E7F9A1B\" c6=\"\" c7=\"0\" c8=\"1\" c9=\"\" c10=\"\"/>\n"
    "<r c1=\"3-Numbers@Broadcast\" c3=\"\" c4=\"7373\" c5=\"\" c6=\"\" c7=\"3\" c8=\"-2147483648\" "
    "c9=\"\" c10=\"&#9;\"/>\n"
    "<r c1=\"x\" c2=\"0001-01-01T00:00:00.000+00:00\" c3=\"y\" c4=\"2147483647\" c5=\"k\" c6=\"h\" "
    "c7=\"2\" c8=\"1\" c9=\"\" c10=\"\"/>\n"
    "</rows>\n"
    "</faxregister>\n"
    "\n";

} // namespace

// Every file the tests touch lives under the "fax" folder of the fixture's temporary path.
class FaxRegisterTest : public TestSupport::TempDirTest
{
protected:
    QString file() const { return path(QStringLiteral("fax/faxdata.xml")); }
    // Damaged copies sit beside the register as faxdata.xml.damaged-*. They are sorted by name,
    // and the damage test relies on that to find the first kept copy at the front after a second
    // one is added.
    QStringList damagedFiles() const
    {
        return QDir(path(QStringLiteral("fax")))
            .entryList({QStringLiteral("faxdata.xml.damaged-*")}, QDir::Files, QDir::Name);
    }
    // What a newly created or replaced register must look like: it parses with no error and has no
    // rows and no extra field definitions.
    void expectEmptyRegisterOnDisk() const
    {
        const RegisterXml::ReadResult onDisk = readBack(file());
        EXPECT_EQ(onDisk.error, QString());
        EXPECT_TRUE(onDisk.data.rows.empty());
        EXPECT_TRUE(onDisk.data.extraFields.empty());
    }
};

// Before LoadFaxData the register is not open. Afterwards the file must exist, hold the eight
// definitions and contain no row element.
TEST_F(FaxRegisterTest, FirstStartCreatesAnEmptyRegisterWithTheEightFieldDefinitions)
{
    FaxRegister faxData(file());
    EXPECT_FALSE(faxData.isOpen());
    faxData.LoadFaxData();
    EXPECT_TRUE(faxData.isOpen());
    EXPECT_EQ(faxData.rowCount(), 0);
    EXPECT_TRUE(faxData.damagedFileKeptAs().isEmpty());
    expectEmptyRegisterOnDisk();

    const QByteArray bytes = readFile(file());
    EXPECT_TRUE(bytes.contains(EightFields)) << bytes.constData();
    EXPECT_FALSE(bytes.contains("<r "));
}

// One record carries quotes, markup characters, tab, newline, carriage return and non-ASCII text,
// a negative status, an empty server and an offset that is not whole hours. A second record has a
// null date. Both must read back equal after a save and a fresh load.
TEST_F(FaxRegisterTest, RowsSurviveASaveAndALoadExactly)
{
    FaxRegister faxData(file());
    faxData.LoadFaxData();
    FaxRecord odd = record(key(1));
    odd.recip = QString::fromUtf16(u"1555@Ann \"<&>\" 'x'\ttab\nline\rcr \u00e9\u20ac\u0081");
    // -(3 * 3600 + 30 * 60) = -12600 seconds, the -03:30 offset. It is checked again after
    // reloading, so the stored offset itself is verified and not only the record comparison.
    odd.submitted = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58, 123), Qt::OffsetFromUTC,
                              -(3 * 3600 + 30 * 60));
    odd.status = -7;
    odd.serverip.clear();
    ASSERT_TRUE(faxData.append(odd));
    FaxRecord noDate = record(key(2), FaxStatus::Broadcast, QDateTime());
    ASSERT_TRUE(faxData.append(noDate));
    ASSERT_TRUE(faxData.flush());

    FaxRegister reloaded(file());
    reloaded.LoadFaxData();
    ASSERT_EQ(reloaded.rowCount(), 2);
    EXPECT_EQ(reloaded.rows()[0].record(), odd);
    EXPECT_EQ(reloaded.rows()[0].record().submitted.offsetFromUtc(), -(3 * 3600 + 30 * 60));
    EXPECT_EQ(reloaded.rows()[1].record(), noDate);
    EXPECT_TRUE(reloaded.damagedFileKeptAs().isEmpty());
}

// Values too long or holding unstorable characters are changed to fit and append still succeeds.
// Worked example for the subject: euro and e-acute stay, while omega, the emoji and the control
// character become one '?' each, giving 5 characters. The next 25 characters of " and more than
// thirty characters" are then kept, which makes the 30 allowed.
TEST_F(FaxRegisterTest, ValuesAreMadeFitForTheirFieldsNeverRefused)
{
    FaxRegister faxData(file());
    faxData.LoadFaxData();
    FaxRecord r = record(QStringLiteral("x").repeated(150));
    r.recip = QStringLiteral("1").repeated(300);
    // Windows-1252 holds the euro sign and e-acute, not omega nor an emoji; a control
    // character cannot be stored.
    r.subject =
        QString::fromUtf16(u"\u20ac\u00e9\u03a9\U0001F600\x01 and more than thirty characters");
    r.serverip = QStringLiteral("h").repeated(41);
    ASSERT_TRUE(faxData.append(r));

    const FaxRecord &stored = faxData.rows().front().record();
    EXPECT_EQ(stored.recip, QStringLiteral("1").repeated(255));
    EXPECT_EQ(stored.subject, QString::fromUtf16(u"\u20ac\u00e9??? and more than thirty cha"));
    EXPECT_EQ(stored.subject.size(), 30);
    EXPECT_EQ(stored.correlation.size(), 100);
    EXPECT_EQ(stored.serverip.size(), 40);
    // The saved file holds the already fitted record, so fitting happens when the row is stored
    // and not only when it is written.
    EXPECT_EQ(saved(faxData).data.rows.front().record(), stored);
}

TEST_F(FaxRegisterTest, DamagedFileIsKeptAsideAndReplacedByAnEmptyRegister)
{
    // The first 400 bytes of a two-row file, which ends the document in the middle.
    const QByteArray damaged = registerFile(EightFields, GoodRow + GoodRow).left(400);
    writeFile(file(), damaged);

    FaxRegister faxData(file());
    // The spy is attached before loading because the signal is emitted during LoadFaxData.
    QSignalSpy kept(&faxData, &FaxRegister::damagedFileKept);
    faxData.LoadFaxData();
    EXPECT_TRUE(faxData.isOpen());
    EXPECT_EQ(faxData.rowCount(), 0);
    expectEmptyRegisterOnDisk();
    ASSERT_EQ(damagedFiles().size(), 1);
    EXPECT_EQ(readFile(path(QStringLiteral("fax/")) + damagedFiles().front()), damaged);
    EXPECT_EQ(faxData.damagedFileKeptAs(), path(QStringLiteral("fax/")) + damagedFiles().front());
    EXPECT_FALSE(faxData.damageReason().isEmpty());
    // Announced, for the cabinet to tell the user where the rows went.
    ASSERT_EQ(kept.count(), 1);
    // The signal carries the kept file's path first and the reason second, the same values the
    // accessors return.
    EXPECT_EQ(kept[0][0].toString(), faxData.damagedFileKeptAs());
    EXPECT_EQ(kept[0][1].toString(), faxData.damageReason());

    // A second damaged file within the same second keeps the first one.
    writeFile(file(), "not xml");
    // Loading again on the same object, with a second bad file in the same second, must add a
    // second copy and not overwrite the first. The first still sorts to the front with the
    // original bytes.
    faxData.LoadFaxData();
    ASSERT_EQ(damagedFiles().size(), 2);
    EXPECT_EQ(readFile(path(QStringLiteral("fax/")) + damagedFiles().front()), damaged);

    // The next load finds a good register and moves nothing.
    faxData.LoadFaxData();
    // This load reads the empty register written by the previous load, so the kept path is
    // cleared, nothing moves, and no further signal is sent.
    EXPECT_TRUE(faxData.damagedFileKeptAs().isEmpty());
    EXPECT_EQ(damagedFiles().size(), 2);
    EXPECT_EQ(kept.count(), 2);
}

// Each malformed file is checked twice. The reader must report a reason holding the expected text
// and return no rows. A FaxRegister loading the file must set it aside byte for byte and write an
// empty register in its place.
TEST_F(FaxRegisterTest, FilesThatAreNotAWholeRegisterAreDamaged)
{
    QByteArray noDriver = EightFields;
    noDriver.replace("<field name=\"driver\" type=\"int32\"/>\n", "");
    QByteArray statusAsString = EightFields;
    statusAsString.replace("name=\"status\" type=\"int32\"", "name=\"status\" type=\"string\"");
    QByteArray twice = EightFields + "<field name=\"recip\" type=\"string\" size=\"255\"/>\n";
    // Copies GoodRow and swaps one attribute. With the eight fields in order, c4 is status, c7 is
    // cptype and c8 is driver, so those are the names the reasons expect.
    auto row = [](const char *from, const char *to) {
        return QByteArray(GoodRow).replace(from, to);
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"empty file", QByteArray(), "Premature end of document"},
        {"cut in the middle", registerFile(EightFields, GoodRow + GoodRow).chopped(60),
         "Premature end of document"},
        {"cut after the rows", registerFile(EightFields, GoodRow).chopped(15),
         "Premature end of document"},
        {"another XML document", "<DATAPACKET Version=\"2.0\"/>", "not a fax register"},
        {"another version", registerFile(EightFields, {}).replace("version=\"1\"", "version=\"2\""),
         "version \"2\""},
        {"field definition missing", registerFile(noDriver, {}), "\"driver\" is not defined"},
        {"field of another type", registerFile(statusAsString, {}),
         "\"status\" has type \"string\""},
        {"field defined twice", registerFile(twice, {}), "defined twice"},
        {"number that is not one", registerFile(EightFields, row("c4=\"1888\"", "c4=\"18x8\"")),
         "\"status\" is not a 32-bit integer"},
        {"number too large", registerFile(EightFields, row("c7=\"2\"", "c7=\"4294967296\"")),
         "\"cptype\" is not a 32-bit integer"},
        {"number missing", registerFile(EightFields, row(" c8=\"1\"", "")),
         "no value for \"driver\""},
        {"date that is not one", registerFile(EightFields, row("2024-05-01T", "2024-13-01T")),
         "not an ISO 8601 date"},
        {"value for no field", registerFile(EightFields, row("c8=\"1\"", "c8=\"1\" c9=\"x\"")),
         "\"c9\" for no field"},
        {"element inside the rows", registerFile(EightFields, GoodRow + "<row/>\n"),
         "<row> found among the rows"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reasons are matched as substrings, so the full error text, such as its line position,
        // may vary.
        const RegisterXml::ReadResult read = RegisterXml::read(c.bytes);
        EXPECT_TRUE(read.error.contains(QString::fromUtf8(c.reason))) << read.error.toStdString();
        EXPECT_TRUE(read.data.rows.empty());

        // Removing the folder leaves exactly one kept copy per case, which the size check depends
        // on.
        QDir(path(QStringLiteral("fax"))).removeRecursively();
        writeFile(file(), c.bytes);
        FaxRegister faxData(file());
        faxData.LoadFaxData();
        EXPECT_EQ(faxData.rowCount(), 0);
        ASSERT_EQ(damagedFiles().size(), 1);
        EXPECT_EQ(readFile(path(QStringLiteral("fax/")) + damagedFiles().front()), c.bytes);
        expectEmptyRegisterOnDisk();
    }
}

// Fields are matched by name and not by position: pages is defined first and recip last. The
// unknown field and its values must survive a load, an append and a save.
TEST_F(FaxRegisterTest, UnknownFieldsAreKeptWithTheirValuesThroughEverySave)
{
    // A later version's file: one more field, and the fields in another order.
    QByteArray fields = EightFields;
    fields.replace("<field name=\"recip\" type=\"string\" size=\"255\"/>\n", "");
    fields.prepend("<field name=\"pages\" type=\"int32\"/>\n");
    fields.append("<field name=\"recip\" type=\"string\" size=\"255\"/>\n");
    // Positions now: pages c1, submitted c2, subject c3, status c4, correlation c5,
    // serverip c6, cptype c7, driver c8, recip c9.
    const QByteArray row = "<r c1=\"12\" c2=\"2024-05-01T10:05:07.000+02:00\" c3=\"Report\" "
                           "c4=\"1\" c5=\"0123456789ABCDEF0123456789ABCDEF\" c6=\"fax.example\" "
                           "c7=\"2\" c8=\"1\" c9=\"15550100123@Anna\"/>\n";
    writeFile(file(), registerFile(fields, row));

    FaxRegister faxData(file());
    faxData.LoadFaxData();
    ASSERT_TRUE(faxData.damagedFileKeptAs().isEmpty()) << faxData.damageReason().toStdString();
    ASSERT_EQ(faxData.rowCount(), 1);
    EXPECT_EQ(faxData.rows()[0].record().recip, QStringLiteral("15550100123@Anna"));
    EXPECT_EQ(faxData.rows()[0].record().status, 1);
    ASSERT_EQ(faxData.extraFields().size(), 1u);
    // The third value is empty because the pages definition carries no size.
    EXPECT_EQ(faxData.extraFields()[0],
              (ExtraField{QStringLiteral("pages"), QStringLiteral("int32"), QString()}));

    // The appended row has no value for pages. It is written out and read back as one empty value,
    // while the loaded row keeps its "12".
    ASSERT_TRUE(faxData.append(record(key(2))));
    const RegisterXml::ReadResult onDisk = saved(faxData);
    ASSERT_EQ(onDisk.error, QString());
    EXPECT_EQ(onDisk.data.extraFields, faxData.extraFields());
    ASSERT_EQ(onDisk.data.rows.size(), 2u);
    EXPECT_EQ(onDisk.data.rows[0].extra(), QStringList{QStringLiteral("12")});
    EXPECT_EQ(onDisk.data.rows[1].extra(), QStringList{QString()});
}

// Every row keeps a value for every unknown field, so a file defining thousands of them would
// take the memory of thousands of values per row, at every start. Such a file is not a register
// of any version: it is kept aside like a damaged one.
TEST_F(FaxRegisterTest, UnknownFieldsAreBoundedAndTooManyMakeTheFileDamaged)
{
    // Builds a file with the eight fields plus n string fields, so the last unknown field is c(8 +
    // n): with n = 64 the first row sets c72. The other rows give no value for any unknown field.
    const auto generated = [](int unknownFields, int rows) {
        QByteArray fields = EightFields;
        for (int i = 0; i < unknownFields; ++i)
            fields += "<field name=\"later" + QByteArray::number(i) + "\" type=\"string\"/>\n";
        // The first row gives the last unknown field a value, the others give none.
        QByteArray rowText = "<r c4=\"1\" c7=\"0\" c8=\"1\" c" +
                             QByteArray::number(8 + unknownFields) + "=\"kept\"/>\n";
        for (int i = 1; i < rows; ++i)
            rowText += "<r c4=\"1\" c7=\"0\" c8=\"1\"/>\n";
        return registerFile(fields, rowText);
    };
    const struct
    {
        const char *name;
        int unknownFields;
        int rows;
        bool damaged;
    } cases[] = {
        {"as many as may be", RegisterXml::MaxExtraFields, 3, false},
        {"one too many", RegisterXml::MaxExtraFields + 1, 3, true},
        {"thousands, with thousands of rows", 3000, 3000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(QStringLiteral("fax"))).removeRecursively();
        const QByteArray bytes = generated(c.unknownFields, c.rows);
        writeFile(file(), bytes);
        FaxRegister faxData(file());
        faxData.LoadFaxData();
        // Even a file with too many fields leaves the register open, replaced by an empty one.
        ASSERT_TRUE(faxData.isOpen());
        if (c.damaged) {
            EXPECT_TRUE(faxData.damageReason().contains(QStringLiteral("more than 64 fields")))
                << faxData.damageReason().toStdString();
            EXPECT_EQ(faxData.rowCount(), 0);
            ASSERT_EQ(damagedFiles().size(), 1);
            EXPECT_EQ(readFile(path(QStringLiteral("fax/")) + damagedFiles().front()), bytes);
            expectEmptyRegisterOnDisk();
        } else {
            EXPECT_TRUE(faxData.damagedFileKeptAs().isEmpty());
            ASSERT_EQ(faxData.rowCount(), c.rows);
            ASSERT_EQ(faxData.extraFields().size(), size_t(c.unknownFields));
            // The one value given lands in the last unknown field's slot, so the slots line up
            // with the definitions.
            EXPECT_EQ(faxData.rows()[0].extra().back(), QStringLiteral("kept"));
            // Rows without values for the unknown fields hold no room for them.
            EXPECT_TRUE(faxData.rows()[1].extra().isEmpty());
        }
    }
}

// A date ending in Z reads as UTC, and one with no offset reads as local time. Absent or empty
// string attributes read as empty strings.
TEST_F(FaxRegisterTest, OtherwiseWrittenDatesAndMissingStringsAreAccepted)
{
    const QByteArray rows =
        "<r c1=\"a\" c2=\"2024-05-01T10:05:07Z\" c4=\"1\" c7=\"0\" c8=\"1\"/>\n"
        "<r c1=\"b\" c2=\"2024-05-01T10:05:07\" c3=\"\" c4=\"1\" c7=\"0\" c8=\"1\"/>\n";
    const RegisterXml::ReadResult read = RegisterXml::read(registerFile(EightFields, rows));
    ASSERT_EQ(read.error, QString());
    ASSERT_EQ(read.data.rows.size(), 2u);
    const FaxRecord &utc = read.data.rows[0].record();
    EXPECT_EQ(utc.submitted, QDateTime(QDate(2024, 5, 1), QTime(10, 5, 7), Qt::UTC));
    EXPECT_TRUE(utc.subject.isEmpty());
    EXPECT_TRUE(utc.correlation.isEmpty());
    // Without an offset: this machine's local time.
    EXPECT_EQ(read.data.rows[1].record().submitted,
              QDateTime(QDate(2024, 5, 1), QTime(10, 5, 7), Qt::LocalTime));
}

// A correlation key that climbs out of the folder is loaded, found and deleted like any other, but
// both path helpers refuse it. A 31-character hex key, one short of GoodRow's 32, is refused too,
// while key(7) maps to the temp folder with .TIF or .cvp added.
TEST_F(FaxRegisterTest, BadCorrelationKeyIsKeptAsDataButNeverMadeAPath)
{
    QByteArray rows = GoodRow;
    rows.replace("0123456789ABCDEF0123456789ABCDEF", "../../../../etc/passwd");
    writeFile(file(), registerFile(EightFields, rows));
    FaxRegister faxData(file());
    faxData.LoadFaxData();
    ASSERT_EQ(faxData.rowCount(), 1);
    const QString bad = faxData.rows()[0].record().correlation;
    EXPECT_EQ(bad, QStringLiteral("../../../../etc/passwd"));
    EXPECT_EQ(faxData.findByCorrelation(bad), faxData.rows()[0].id);

    // dataDir ends in a slash because the expected paths are built by plain concatenation.
    const QString dataDir = path() + u'/';
    EXPECT_EQ(faxImagePath(dataDir, bad), std::nullopt);
    EXPECT_EQ(coverNotePath(dataDir, bad), std::nullopt);
    EXPECT_EQ(faxImagePath(dataDir, QStringLiteral("0123456789ABCDEF0123456789ABCDE")),
              std::nullopt);
    EXPECT_EQ(faxImagePath(dataDir, key(7)), dataDir + QStringLiteral("temp/") + key(7) + u".TIF");
    EXPECT_EQ(coverNotePath(dataDir, key(7)), dataDir + QStringLiteral("temp/") + key(7) + u".cvp");

    // It can still be deleted like any other row.
    EXPECT_TRUE(faxData.deleteByCorrelation(bad));
    EXPECT_EQ(faxData.rowCount(), 0);
}

TEST_F(FaxRegisterTest, EveryChangeIsSavedAndAnEqualStatusIsNoChange)
{
    FaxRegister faxData(file());
    faxData.LoadFaxData();
    // Dereferencing assumes append on an open, writable register returns an id.
    const FaxRegister::RowId first = *faxData.append(record(key(1)));
    faxData.append(record(key(2), FaxStatus::NoServer));
    faxData.append(record(key(3), FaxStatus::Broadcast));
    EXPECT_EQ(saved(faxData).data.rows.size(), 3u);

    EXPECT_TRUE(faxData.setStatus(first, 4));
    EXPECT_EQ(faxData.record(first)->status, 4);
    EXPECT_EQ(saved(faxData).data.rows[0].record().status, 4);
    // The same status again is no change: no save is made and the file stays as it is (a save
    // replaces it with a new file).
    const FileIdentity beforeSameStatus = FileIdentity::of(file());
    const quint64 saves = faxData.savesStarted();
    EXPECT_TRUE(faxData.setStatus(first, 4));
    EXPECT_FALSE(faxData.isSaving());
    EXPECT_EQ(faxData.savesStarted(), saves);
    ASSERT_TRUE(faxData.flush());
    EXPECT_EQ(FileIdentity::of(file()), beforeSameStatus);
    // A different status is a change: a save runs and the file is replaced.
    EXPECT_TRUE(faxData.setStatus(first, 5));
    ASSERT_TRUE(faxData.flush());
    EXPECT_NE(FileIdentity::of(file()), beforeSameStatus);
    // Setting 4 again is now a real change, and the next save writes it.
    EXPECT_TRUE(faxData.setStatus(first, 4));

    EXPECT_TRUE(faxData.deleteByCorrelation(key(2)));
    // The row is already gone, so a second delete reports false.
    EXPECT_FALSE(faxData.deleteByCorrelation(key(2)));
    const RegisterXml::ReadResult afterDelete = saved(faxData);
    ASSERT_EQ(afterDelete.data.rows.size(), 2u);
    // Deleting the middle row keeps the other two in their recorded order.
    EXPECT_EQ(afterDelete.data.rows[0].record().correlation, key(1));
    EXPECT_EQ(afterDelete.data.rows[1].record().correlation, key(3));

    EXPECT_TRUE(faxData.deleteRow(first));
    EXPECT_FALSE(faxData.deleteRow(first));
    EXPECT_EQ(faxData.record(first), std::nullopt);
    // Every operation on a deleted id fails: record gives nullopt and setStatus false.
    EXPECT_FALSE(faxData.setStatus(first, 5));
    EXPECT_EQ(saved(faxData).data.rows.size(), 1u);

    // Clearing every row leaves the register open and saves an empty file.
    faxData.deleteAll();
    EXPECT_TRUE(faxData.isOpen());
    EXPECT_EQ(faxData.rowCount(), 0);
    ASSERT_TRUE(faxData.flush());
    expectEmptyRegisterOnDisk();
}

// The user's thread never waits for a save: while one runs (it ends only when the event loop
// hears of it), any number of changes wait for one save after it, which holds them all.
TEST_F(FaxRegisterTest, ChangesDuringASaveMakeOneSaveAfterIt)
{
    // Worked example: the first append starts save 1, and isSaving is true right after it returns.
    // The 200 further appends, the 100 status changes on odd keys and one delete all arrive during
    // save 1, so no second save starts yet. When save 1 ends, exactly one more save holds them
    // all. The saved signal's second count equals changeCount, and the file has 201 - 1 = 200
    // rows.
    FaxRegister faxData(file());
    faxData.LoadFaxData();
    QSignalSpy savedSpy(&faxData, &FaxRegister::saved);
    const quint64 before = faxData.savesStarted();
    faxData.append(record(key(0)));
    ASSERT_TRUE(faxData.isSaving());
    for (int i = 1; i <= 200; ++i)
        faxData.append(record(key(i)));
    for (int i = 1; i <= 200; i += 2)
        faxData.setStatus(*faxData.findByCorrelation(key(i)), 2);
    faxData.deleteByCorrelation(key(7));
    EXPECT_EQ(faxData.savesStarted(), before + 1);

    ASSERT_TRUE(TestSupport::waitFor([&] { return !faxData.isSaving(); }));
    EXPECT_EQ(faxData.savesStarted(), before + 2);
    ASSERT_EQ(savedSpy.count(), 2);
    EXPECT_EQ(savedSpy[1][0].value<quint64>(), faxData.changeCount());
    const RegisterXml::ReadResult onDisk = readBack(file());
    ASSERT_EQ(onDisk.data.rows.size(), 200u);
    // Index 1 is key(1), an odd key set to 2, and index 2 is key(2), left at record()'s default
    // InProgress. With key(7) deleted, index 7 is key(8).
    EXPECT_EQ(onDisk.data.rows[1].record().status, 2);
    EXPECT_EQ(onDisk.data.rows[2].record().status, FaxStatus::InProgress);
    EXPECT_EQ(onDisk.data.rows[7].record().correlation, key(8));
}

// A file of the earlier, synchronous writer is read and, after any change, written again byte
// for byte as it was: other tools read the file.
TEST_F(FaxRegisterTest, SavesWriteTheFileByteForByteAsBefore)
{
    // The old file covers an unknown field with only a size, escaped text, a non-whole-hour
    // offset, a missing date, the smallest year and the 32-bit extremes.
    writeFile(file(), WrittenBefore);
    FaxRegister faxData(file());
    faxData.LoadFaxData();
    ASSERT_TRUE(faxData.damagedFileKeptAs().isEmpty()) << faxData.damageReason().toStdString();
    ASSERT_EQ(faxData.rowCount(), 4);
    const FaxRegister::RowId first = faxData.rows().front().id;
    // Two real changes that end at the first row's original status of 1888, so saves do run and
    // must reproduce the original bytes exactly.
    faxData.setStatus(first, 2);
    faxData.setStatus(first, 1888);
    ASSERT_TRUE(faxData.flush());
    EXPECT_EQ(readFile(file()), WrittenBefore);

    // Writes the parsed data straight to memory, checking the writer's output without FaxRegister
    // and its saves.
    QBuffer direct;
    direct.open(QIODevice::WriteOnly);
    ASSERT_TRUE(RegisterXml::write(direct, RegisterXml::read(WrittenBefore).data));
    EXPECT_EQ(direct.data(), WrittenBefore);
}

// The register ends (as at the end of the program) right after a change: the change is on disk.
TEST_F(FaxRegisterTest, TheEndOfTheRegisterWaitsForItsLastChanges)
{
    {
        // The register is destroyed at the end of this block, right after 51 changes. Finding all
        // 50 rows and the last status on disk shows that destruction waits for pending saves.
        FaxRegister faxData(file());
        faxData.LoadFaxData();
        for (int i = 0; i < 50; ++i)
            faxData.append(record(key(i)));
        faxData.setStatus(faxData.rows().back().id, 2);
    }
    const RegisterXml::ReadResult onDisk = readBack(file());
    ASSERT_EQ(onDisk.data.rows.size(), 50u);
    EXPECT_EQ(onDisk.data.rows.back().record().status, 2);
}

TEST_F(FaxRegisterTest, ClosedRegisterRecordsNothing)
{
    FaxRegister faxData(file());
    faxData.LoadFaxData();
    faxData.append(record(key(1)));
    // The file still holds key(1) after closing, so close leaves the earlier append saved.
    faxData.close();
    EXPECT_FALSE(faxData.isOpen());
    EXPECT_EQ(faxData.append(record(key(2))), std::nullopt);
    EXPECT_FALSE(faxData.deleteByCorrelation(key(1)));
    EXPECT_EQ(readBack(file()).data.rows.size(), 1u);
}

// Worked order: the row without a date comes first, then by instant. key(5) at 11:00+02:00 is
// 09:00 UTC, before key(2) at 10:00. key(1) and key(3) share 10:05 and keep their recording order.
// Status 1 is not in progress, so none counts until key(3) is set to InProgress.
TEST_F(FaxRegisterTest, OrderBySubmittedAndFaxesInProgress)
{
    FaxRegister faxData(file());
    faxData.LoadFaxData();
    const QDate day(2024, 5, 1);
    // Recorded out of time order (a clock set back), one pair at the same moment, one without
    // a time, and a time in another offset that is earlier than it looks.
    faxData.append(record(key(1), 1, QDateTime(day, QTime(10, 5), Qt::OffsetFromUTC, 0)));
    faxData.append(record(key(2), 1, QDateTime(day, QTime(10, 0), Qt::OffsetFromUTC, 0)));
    faxData.append(record(key(3), 1, QDateTime(day, QTime(10, 5), Qt::OffsetFromUTC, 0)));
    faxData.append(record(key(4), 1, QDateTime()));
    faxData.append(record(key(5), 1, QDateTime(day, QTime(11, 0), Qt::OffsetFromUTC, 7200)));
    EXPECT_FALSE(faxData.hasFaxesInProgress());

    QStringList order;
    for (const RegisterRow *row : faxData.orderedBySubmitted())
        order.append(row->record().correlation);
    EXPECT_EQ(order, (QStringList{key(4), key(5), key(2), key(1), key(3)}));

    faxData.setStatus(*faxData.findByCorrelation(key(3)), FaxStatus::InProgress);
    EXPECT_TRUE(faxData.hasFaxesInProgress());
    EXPECT_EQ(faxData.findByCorrelation(key(9)), std::nullopt);
}

// The "fax" folder replaced by a plain file: no new file can be made next to the register. Each
// change is announced at once, and the save's failure after it, naming the file and why; the rows
// stay in memory and the next save writes them.
TEST_F(FaxRegisterTest, FailedSaveIsAnnouncedAndKeepsTheOldFileAndTheRowsInMemory)
{
    // Spies are attached before loading because the load itself must emit reset once.
    FaxRegister faxData(file());
    QSignalSpy reset(&faxData, &FaxRegister::reset);
    QSignalSpy inserted(&faxData, &FaxRegister::rowInserted);
    QSignalSpy changed(&faxData, &FaxRegister::rowChanged);
    QSignalSpy removed(&faxData, &FaxRegister::rowRemoved);
    QSignalSpy failed(&faxData, &FaxRegister::writeFailed);
    faxData.LoadFaxData();
    EXPECT_EQ(reset.count(), 1);

    // Each change signal carries the RowId of the row it concerns.
    const FaxRegister::RowId first = *faxData.append(record(key(1)));
    const FaxRegister::RowId second = *faxData.append(record(key(2)));
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[1][0].value<FaxRegister::RowId>(), second);
    ASSERT_TRUE(faxData.setStatus(first, 2));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<FaxRegister::RowId>(), first);
    ASSERT_TRUE(faxData.deleteRow(second));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][0].value<FaxRegister::RowId>(), second);
    // Nothing for what changes nothing.
    EXPECT_TRUE(faxData.setStatus(first, 2));
    EXPECT_FALSE(faxData.deleteRow(second));
    EXPECT_FALSE(faxData.setStatus(second, 2));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    ASSERT_TRUE(faxData.flush());
    EXPECT_EQ(failed.count(), 0);

    // A plain file where the folder was means nothing can be created next to the register, so
    // every save from here on fails.
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("fax")), path(QStringLiteral("fax-away"))));
    writeFile(path(QStringLiteral("fax")), "in the way");
    faxData.append(record(key(3)));
    faxData.setStatus(first, 3);
    // Signals still come at once and the rows stay in memory even though saving fails.
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(faxData.flush());
    // At least one failure is required, because a failed save may be announced more than once.
    ASSERT_GE(failed.count(), 1);
    const QString prefix = QStringLiteral("Unable to write to ") + file() + u": ";
    const QString message = failed[0][0].toString();
    EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    EXPECT_GT(message.size(), prefix.size() + 2) << message.toStdString();
    EXPECT_EQ(faxData.rowCount(), 2);

    QFile::remove(path(QStringLiteral("fax")));
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("fax-away")), path(QStringLiteral("fax"))));
    // The old file is untouched: it still has only the first row from the last good flush.
    EXPECT_EQ(readBack(file()).data.rows.size(), 1u);
    faxData.append(record(key(4)));
    // The next save writes everything held in memory: the first row with status 3, key(3) and
    // key(4).
    const RegisterXml::ReadResult onDisk = saved(faxData);
    ASSERT_EQ(onDisk.data.rows.size(), 3u);
    EXPECT_EQ(onDisk.data.rows[0].record().status, 3);

    faxData.deleteAll();
    // deleteAll emits reset at least once more. close emits exactly one further reset, and a
    // second close emits none.
    EXPECT_GE(reset.count(), 2);
    const qsizetype afterDeleteAll = reset.count();
    faxData.close();
    EXPECT_EQ(reset.count(), afterDeleteAll + 1);
    faxData.close();
    EXPECT_EQ(reset.count(), afterDeleteAll + 1);
    // After closing, the file holds the empty register that deleteAll left.
    expectEmptyRegisterOnDisk();
}

// A program that only reads the register opens it for reading: its rows are there, every change
// is refused, and neither a register nor a file that is none is ever written, moved or made.
TEST_F(FaxRegisterTest, OpenForReadingChangesNoFile)
{
    writeFile(file(), WrittenBefore);
    FaxRegister faxData(file());
    // Reading-only mode: every change call is refused or does nothing, flush succeeds with no save
    // ever started, and the file keeps its original bytes.
    faxData.openForReading();
    ASSERT_TRUE(faxData.isOpen());
    EXPECT_FALSE(faxData.isWritable());
    ASSERT_EQ(faxData.rowCount(), 4);
    const FaxRegister::RowId first = faxData.rows()[0].id;
    EXPECT_FALSE(faxData.append(record(key(9))));
    EXPECT_FALSE(faxData.setStatus(first, 2));
    EXPECT_FALSE(faxData.deleteRow(first));
    faxData.deleteAll();
    faxData.cdsfaxdataAfterPost();
    EXPECT_EQ(faxData.rowCount(), 4);
    EXPECT_EQ(faxData.rows()[0].status(), 1888);
    EXPECT_TRUE(faxData.flush());
    EXPECT_EQ(faxData.savesStarted(), 0u);
    EXPECT_EQ(readFile(file()), WrittenBefore);

    // Loading makes it the program's register again.
    faxData.LoadFaxData();
    EXPECT_TRUE(faxData.isWritable());
    EXPECT_TRUE(faxData.append(record(key(9))));
    ASSERT_TRUE(faxData.flush());

    // Reading-only mode reacts to a damaged file differently from LoadFaxData. It throws with a
    // message naming the file and the line, stays closed, and neither moves nor rewrites the file.
    const QByteArray cutShort = WrittenBefore.left(WrittenBefore.size() / 2);
    writeFile(file(), cutShort);
    FaxRegister damaged(file());
    try {
        damaged.openForReading();
        FAIL() << "no error";
    } catch (const VelquinError &error) {
        const QString prefix = u"The fax register " + file() + u" cannot be read: line ";
        EXPECT_TRUE(error.message().startsWith(prefix)) << error.message().toStdString();
    }
    EXPECT_FALSE(damaged.isOpen());
    EXPECT_EQ(readFile(file()), cutShort);
    EXPECT_TRUE(damagedFiles().isEmpty());
    QFile::remove(file());
    // A missing file also throws, and no file is created.
    EXPECT_THROW(damaged.openForReading(), VelquinError);
    EXPECT_FALSE(QFile::exists(file()));
}

// When the register's folder is a plain file, LoadFaxData throws with the file name and a reason,
// and the register stays closed.
TEST_F(FaxRegisterTest, UnwritableFolderLeavesLoadWithAnError)
{
    writeFile(path(QStringLiteral("fax")), "a file where the folder belongs");
    FaxRegister faxData(file());
    try {
        faxData.LoadFaxData();
        FAIL() << "no error";
    } catch (const VelquinError &error) {
        // The file and why: here the folder it belongs in is not one.
        const QString prefix = QStringLiteral("Unable to write to ") + file() + u": ";
        EXPECT_TRUE(error.message().startsWith(prefix)) << error.message().toStdString();
        EXPECT_GT(error.message().size(), prefix.size() + 2) << error.message().toStdString();
    }
    EXPECT_FALSE(faxData.isOpen());
}

TEST(RegisterXml, WriterReportsADeviceThatFails)
{
    // A device that takes the first bytes and then refuses, as a full disk does.
    class FailingDevice : public QIODevice
    {
    protected:
        qint64 readData(char *, qint64) override { return -1; }
        // m_written adds up every length offered, the refused one too. Writes of 1500 and then 600
        // bytes make 2100 on the second call, so that call returns -1.
        qint64 writeData(const char *, qint64 len) override
        {
            m_written += len;
            return m_written > 2000 ? -1 : len;
        }

    private:
        qint64 m_written = 0;
    };
    // One hundred records are needed so the writer's output passes the device's 2000-byte limit.
    // The same data then written to a QBuffer succeeds, so the failure comes from the device
    // alone.
    RegisterData data;
    for (int i = 0; i < 100; ++i)
        data.rows.emplace_back(record(key(i)));
    FailingDevice device;
    device.open(QIODevice::WriteOnly);
    EXPECT_FALSE(RegisterXml::write(device, data));

    QBuffer good;
    good.open(QIODevice::WriteOnly);
    EXPECT_TRUE(RegisterXml::write(good, data));
}
