/*
 * Tests two file readers. ClientFile::read takes a file up to a size limit only when it is a
 * regular file, reached directly or through a link, and otherwise reports why. readIfExists and
 * readExisting report the same way: the first lets a missing file pass and the second throws for
 * it. PictureFile::bitmapShortfall compares a bitmap's length with what its header says the pixels
 * need, and returns empty text when nothing is short.
 */
#include "common/clientfile.h"
#include "common/picturefile.h"
#include "common/velquinerror.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <sys/stat.h>

using TestSupport::writeFile;

// Each test's files live under path(), taken from TempDirTest.
class ClientFileTest : public TestSupport::TempDirTest
{
};

// Only a regular file is read, also through a link; anything else is refused at once with what
// it is, and a missing file is told apart from one that cannot be read.
TEST_F(ClientFileTest, OnlyARegularFileIsReadAndEverythingElseSaysWhatItIs)
{
    writeFile(path(QStringLiteral("plain.ini")), "[A]\r\nB=1\r\n");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("plain.ini")), path(QStringLiteral("link.ini"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("gone")), path(QStringLiteral("dangling.ini"))));
    ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("folder.ini"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.ini"))).constData(), 0600), 0);
    // One byte over the limit of 100 passed to every read below.
    writeFile(path(QStringLiteral("big.ini")), QByteArray(101, 'x'));

    const struct
    {
        QString file;
        const char *bytes; // null: not read
        bool missing;
        const char *reason;
    } cases[] = {
        {path(QStringLiteral("plain.ini")), "[A]\r\nB=1\r\n", false, ""},
        {path(QStringLiteral("link.ini")), "[A]\r\nB=1\r\n", false, ""},
        {path(QStringLiteral("missing.ini")), nullptr, true, "No such file"},
        {path(QStringLiteral("dangling.ini")), nullptr, true, "No such file"},
        {path(QStringLiteral("folder.ini")), nullptr, false, "is a folder"},
        {path(QStringLiteral("pipe.ini")), nullptr, false, "is a pipe"},
        {QStringLiteral("/dev/null"), nullptr, false, "is a device"},
        {path(QStringLiteral("big.ini")), nullptr, false, "is larger than 100 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const ClientFile::Contents contents = ClientFile::read(c.file, 100);
        EXPECT_EQ(contents.missing, c.missing);
        EXPECT_TRUE(contents.reason.contains(QLatin1String(c.reason)))
            << contents.reason.toStdString();
        if (c.bytes) {
            ASSERT_TRUE(contents.bytes);
            EXPECT_EQ(*contents.bytes, QByteArray(c.bytes));
            // For a readable file, readIfExists gives the same bytes and readExisting gives the
            // bytes themselves.
            EXPECT_EQ(ClientFile::readIfExists(c.file, 100), contents.bytes);
            EXPECT_EQ(ClientFile::readExisting(c.file, 100), *contents.bytes);
            continue;
        }
        EXPECT_FALSE(contents.bytes);
        QString error;
        // error stays empty when readIfExists neither returns bytes nor throws. It becomes "read"
        // if bytes come back, or takes the thrown message.
        try {
            if (ClientFile::readIfExists(c.file, 100))
                error = QStringLiteral("read");
        } catch (const VelquinError &e) {
            error = e.message();
        }
        // Only a missing file passes readIfExists silently; every other refusal throws with the
        // reason read gave.
        if (c.missing)
            EXPECT_EQ(error, QString());
        else
            EXPECT_EQ(error, QStringLiteral("Cannot open file \"%1\". The file %2.")
                                 .arg(c.file, contents.reason));
        EXPECT_THROW(ClientFile::readExisting(c.file, 100), VelquinError);
    }
}

// The bitmap header tells how many bytes its pixels take; fewer in the file is a bitmap cut
// short. Run-length pixels have no fixed size: the header's count of their bytes is held to.
TEST(PictureFile, ABitmapShorterThanItsHeaderSaysIsCutShort)
{
    const auto header = [](qint32 width, qint32 height, quint16 bits, quint32 compression,
                           quint32 imageSize, int pixelBytes) {
        // 54 bytes: the 14-byte file header, then the 40-byte info header, with the pixel data
        // right after them.
        QByteArray bytes(54 + pixelBytes, '\0');
        auto *data = reinterpret_cast<uchar *>(bytes.data());
        data[0] = 'B';
        data[1] = 'M';
        qToLittleEndian<quint32>(54, data + 10);
        qToLittleEndian<quint32>(40, data + 14);
        qToLittleEndian<qint32>(width, data + 18);
        qToLittleEndian<qint32>(height, data + 22);
        qToLittleEndian<quint16>(bits, data + 28);
        qToLittleEndian<quint32>(compression, data + 30);
        qToLittleEndian<quint32>(imageSize, data + 34);
        return bytes;
    };
    const struct
    {
        const char *what;
        QByteArray bytes;
        bool whole;
    } cases[] = {
        {"24 bits, rows padded to 12 bytes", header(3, 2, 24, 0, 0, 24), true},
        {"24 bits, one byte short", header(3, 2, 24, 0, 0, 23), false},
        {"1 bit, 33 pixels a row take 8 bytes", header(33, 4, 1, 0, 0, 32), true},
        {"1 bit, a row short", header(33, 4, 1, 0, 0, 24), false},
        {"top-down rows", header(3, -2, 24, 0, 0, 24), true},
        {"top-down rows cut", header(3, -2, 24, 0, 0, 12), false},
        {"a height no file holds", header(100000, 2147483647, 32, 0, 0, 16), false},
        {"run-length with its bytes", header(100, 100, 8, 1, 40, 40), true},
        {"run-length cut", header(100, 100, 8, 1, 40, 20), false},
        {"a header cut short", header(3, 2, 24, 0, 0, 24).left(40), false},
        {"not a bitmap", QByteArray("\x89PNG\r\n"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PictureFile::bitmapShortfall(c.bytes).isEmpty(), c.whole)
            << PictureFile::bitmapShortfall(c.bytes).toStdString();
    }
}
