#include "common/faxfiles.h"
#include "common/velquinerror.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

const QString OldKey = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
const QString NewKey = QStringLiteral("0123456789abcdef0123456789ABCDEF");
const QString BadKey = QStringLiteral("../../../../../../../../etc/pass");

class FaxFilesTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        fDataDir = path() + u'/';
        ASSERT_TRUE(QDir(path()).mkdir(QStringLiteral("temp")));
    }
    QString temp(const QString &name) const { return fDataDir + QStringLiteral("temp/") + name; }
    QStringList tempFiles() const
    {
        return QDir(fDataDir + QStringLiteral("temp")).entryList(QDir::Files, QDir::Name);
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

    QString fDataDir;
};

} // namespace

TEST_F(FaxFilesTest, CoverNoteIsAnsiWithCrLfEndsAndAClosingLineOfBlanks)
{
    // A longer note there before is replaced whole: nothing of its tail is left.
    writeFile(temp(NewKey + u".cvp"), QByteArray(200, 'x'));
    WriteCoverNote(
        fDataDir, NewKey,
        {QStringLiteral("Please call J\u00F6rg"), QString(), QStringLiteral("5 \u20AC or \u4E2D")});
    EXPECT_EQ(readFile(temp(NewKey + u".cvp")),
              QByteArray("Please call J\xF6rg\r\n\r\n5 \x80 or ?\r\n    \r\n"));
    EXPECT_EQ(ReadCoverNote(fDataDir, NewKey),
              QStringList({QStringLiteral("Please call J\u00F6rg"), QString(),
                           QStringLiteral("5 \u20AC or ?"), QStringLiteral("    ")}));

    WriteCoverNote(fDataDir, NewKey, {});
    EXPECT_EQ(readFile(temp(NewKey + u".cvp")), QByteArray("    \r\n"));
    EXPECT_EQ(tempFiles(), QStringList({NewKey + u".cvp"}));
}

TEST_F(FaxFilesTest, CopyOfAFaxImageReplacesWhatIsThereAndLeavesTheOriginal)
{
    const QByteArray image("II*\0 fax image bytes", 20);
    writeFile(temp(OldKey + u".TIF"), image);
    writeFile(temp(NewKey + u".TIF"), QByteArray(100, 'x'));
    EXPECT_EQ(CopyFaxImage(fDataDir, OldKey, NewKey), temp(NewKey + u".TIF"));
    EXPECT_EQ(readFile(temp(NewKey + u".TIF")), image);
    EXPECT_EQ(readFile(temp(OldKey + u".TIF")), image);

    const QString missing = QStringLiteral("00000000000000000000000000000000");
    EXPECT_TRUE(
        errorOf([&] {
            CopyFaxImage(fDataDir, missing, NewKey);
        }).startsWith(QStringLiteral("Cannot copy the fax image ") + temp(missing) + u".TIF: "));
}

TEST_F(FaxFilesTest, FailuresNameTheFileAndAKeyThatIsNoKeyTouchesNothing)
{
    const QString invalid = QStringLiteral("The fax's key \"%1\" is not valid.").arg(BadKey);
    writeFile(temp(OldKey + u".TIF"), "image");
    EXPECT_EQ(errorOf([&] { CopyFaxImage(fDataDir, BadKey, NewKey); }), invalid);
    EXPECT_EQ(errorOf([&] { CopyFaxImage(fDataDir, OldKey, BadKey); }), invalid);
    EXPECT_EQ(errorOf([&] { WriteCoverNote(fDataDir, BadKey, {QStringLiteral("x")}); }), invalid);
    EXPECT_EQ(errorOf([&] { ReadCoverNote(fDataDir, BadKey); }), invalid);
    EXPECT_EQ(errorOf([&] { WriteCoverImage(fDataDir, BadKey, "cover"); }), invalid);
    EXPECT_EQ(CoverImagePath(fDataDir, BadKey), std::nullopt);
    EXPECT_EQ(tempFiles(), QStringList({OldKey + u".TIF"}));

    EXPECT_TRUE(
        errorOf([&] {
            ReadCoverNote(fDataDir, NewKey);
        }).startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(temp(NewKey + u".cvp"))));
    ASSERT_TRUE(QDir(fDataDir + QStringLiteral("temp")).removeRecursively());
    EXPECT_TRUE(
        errorOf([&] {
            WriteCoverNote(fDataDir, NewKey, {QStringLiteral("x")});
        }).startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(temp(NewKey + u".cvp"))));
    EXPECT_TRUE(
        errorOf([&] { WriteCoverImage(fDataDir, NewKey, "cover"); })
            .startsWith(
                QStringLiteral("Cannot create file \"%1\". ").arg(temp(NewKey + u".cover.TIF"))));
}

TEST_F(FaxFilesTest, TheCoverPageAsSentIsKeptWhole)
{
    writeFile(temp(NewKey + u".cover.TIF"), QByteArray(200, 'x'));
    WriteCoverImage(fDataDir, NewKey, QByteArray("II*\0cover", 9));
    EXPECT_EQ(CoverImagePath(fDataDir, NewKey), temp(NewKey + u".cover.TIF"));
    EXPECT_EQ(readFile(temp(NewKey + u".cover.TIF")), QByteArray("II*\0cover", 9));
    // Readable by the user alone, like every file of the data folder.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFileInfo(temp(NewKey + u".cover.TIF")).permissions() & others);
}
