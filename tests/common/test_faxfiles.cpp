/*
 * Tests the fax file helpers, which keep each fax's files in the temp subfolder of a data folder
 * ending in a slash, named by the fax's key. The image is key.TIF, the cover note key.cvp and the
 * cover page key.cover.TIF. Each helper refuses a key that is not valid before touching any file.
 * A writer replaces any file already there, and a failing read or write throws a VelquinError
 * naming the file.
 */
#include "common/faxfiles.h"
#include "common/velquinerror.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Keys are 32 hexadecimal digits in either case; BadKey has the same length but climbs out of the
// folder.
const QString OldKey = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
const QString NewKey = QStringLiteral("0123456789abcdef0123456789ABCDEF");
const QString BadKey = QStringLiteral("../../../../../../../../etc/pass");

class FaxFilesTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_dataDir = path() + u'/';
        // The helpers need the temp folder to exist; one failure test removes it to make writes
        // fail.
        ASSERT_TRUE(QDir(path()).mkdir(QStringLiteral("temp")));
    }
    QString temp(const QString &name) const { return m_dataDir + QStringLiteral("temp/") + name; }
    QStringList tempFiles() const
    {
        return QDir(m_dataDir + QStringLiteral("temp")).entryList(QDir::Files, QDir::Name);
    }
    // The message of the VelquinError that call throws, or "(nothing thrown)".
    template <typename Call> static QString errorOf(Call call)
    {
        try {
            call();
        } catch (const VelquinError &error) {
            return error.message();
        }
        return QStringLiteral("(nothing thrown)");
    }

    QString m_dataDir;
};

} // namespace

TEST_F(FaxFilesTest, CoverNoteIsAnsiWithCrLfEndsAndAClosingLineOfBlanks)
{
    // A longer note there before is replaced whole: nothing of its tail is left.
    writeFile(temp(NewKey + u".cvp"), QByteArray(200, 'x'));
    writeCoverNote(
        m_dataDir, NewKey,
        {QStringLiteral("Please call J\u00F6rg"), QString(), QStringLiteral("5 \u20AC or \u4E2D")});
    EXPECT_EQ(readFile(temp(NewKey + u".cvp")),
              QByteArray("Please call J\xF6rg\r\n\r\n5 \x80 or ?\r\n    \r\n"));
    // Reading gives back the closing blank line too, and the ? in place of the lost character.
    EXPECT_EQ(readCoverNote(m_dataDir, NewKey),
              QStringList({QStringLiteral("Please call J\u00F6rg"), QString(),
                           QStringLiteral("5 \u20AC or ?"), QStringLiteral("    ")}));

    writeCoverNote(m_dataDir, NewKey, {});
    // An empty note is just the closing line.
    EXPECT_EQ(readFile(temp(NewKey + u".cvp")), QByteArray("    \r\n"));
    // Only the note itself remains in the folder.
    EXPECT_EQ(tempFiles(), QStringList({NewKey + u".cvp"}));
}

TEST_F(FaxFilesTest, CopyOfAFaxImageReplacesWhatIsThereAndLeavesTheOriginal)
{
    // The explicit length keeps the NUL inside the TIFF signature.
    const QByteArray image("II*\0 fax image bytes", 20);
    writeFile(temp(OldKey + u".TIF"), image);
    writeFile(temp(NewKey + u".TIF"), QByteArray(100, 'x'));
    // The copy replaces the longer file at the new key, and its path is returned.
    EXPECT_EQ(copyFaxImage(m_dataDir, OldKey, NewKey), temp(NewKey + u".TIF"));
    EXPECT_EQ(readFile(temp(NewKey + u".TIF")), image);
    EXPECT_EQ(readFile(temp(OldKey + u".TIF")), image);

    const QString missing = QStringLiteral("00000000000000000000000000000000");
    // A missing source fails with a message naming the source path, followed by the cause.
    EXPECT_TRUE(
        errorOf([&] {
            copyFaxImage(m_dataDir, missing, NewKey);
        }).startsWith(QStringLiteral("Cannot copy the fax image ") + temp(missing) + u".TIF: "));
}

TEST_F(FaxFilesTest, FailuresNameTheFileAndAKeyThatIsNoKeyTouchesNothing)
{
    // The message is the same whichever helper gets the bad key and whichever of the two keys is
    // bad.
    const QString invalid = QStringLiteral("The fax's key \"%1\" is not valid.").arg(BadKey);
    writeFile(temp(OldKey + u".TIF"), "image");
    EXPECT_EQ(errorOf([&] { copyFaxImage(m_dataDir, BadKey, NewKey); }), invalid);
    EXPECT_EQ(errorOf([&] { copyFaxImage(m_dataDir, OldKey, BadKey); }), invalid);
    EXPECT_EQ(errorOf([&] { writeCoverNote(m_dataDir, BadKey, {QStringLiteral("x")}); }), invalid);
    EXPECT_EQ(errorOf([&] { readCoverNote(m_dataDir, BadKey); }), invalid);
    EXPECT_EQ(errorOf([&] { writeCoverImage(m_dataDir, BadKey, "cover"); }), invalid);
    // coverImagePath reports a bad key by returning no path instead of throwing.
    EXPECT_EQ(coverImagePath(m_dataDir, BadKey), std::nullopt);
    // Only the image written above is left, so no bad key created a file.
    EXPECT_EQ(tempFiles(), QStringList({OldKey + u".TIF"}));

    EXPECT_TRUE(
        errorOf([&] {
            readCoverNote(m_dataDir, NewKey);
        }).startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(temp(NewKey + u".cvp"))));
    // Without the temp folder, every write fails when creating its file.
    ASSERT_TRUE(QDir(m_dataDir + QStringLiteral("temp")).removeRecursively());
    EXPECT_TRUE(
        errorOf([&] {
            writeCoverNote(m_dataDir, NewKey, {QStringLiteral("x")});
        }).startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(temp(NewKey + u".cvp"))));
    EXPECT_TRUE(
        errorOf([&] { writeCoverImage(m_dataDir, NewKey, "cover"); })
            .startsWith(
                QStringLiteral("Cannot create file \"%1\". ").arg(temp(NewKey + u".cover.TIF"))));
}

TEST_F(FaxFilesTest, TheCoverPageAsSentIsKeptWhole)
{
    writeFile(temp(NewKey + u".cover.TIF"), QByteArray(200, 'x'));
    writeCoverImage(m_dataDir, NewKey, QByteArray("II*\0cover", 9));
    EXPECT_EQ(coverImagePath(m_dataDir, NewKey), temp(NewKey + u".cover.TIF"));
    EXPECT_EQ(readFile(temp(NewKey + u".cover.TIF")), QByteArray("II*\0cover", 9));
    // Readable by the user alone, like every file of the data folder.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFileInfo(temp(NewKey + u".cover.TIF")).permissions() & others);
}
