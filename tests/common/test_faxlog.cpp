/*
 * Checks the 300-byte log record that TFaxLog builds and the datagrams PostFaxLog sends, either by
 * building records directly or by catching datagrams on a TestSupport::LogReceiver, then reading
 * them back with parse. A record holds three length-prefixed Latin-1 texts at fixed offsets, then
 * a zero byte, then a little-endian 32-bit flag in its last four bytes. Each delivery test binds
 * its receiver before it posts anything. The target tests cover how a host:port string and the
 * VELQUIN_LOG_TARGET variable choose where datagrams go.
 */
#include "common/faxlog.h"
#include "logreceiver.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtEndian>

namespace {

// Fields decoded from one record; zeroPadded stays true only while every unused byte checked so
// far is zero.
struct Fields
{
    QByteArray message, extension, program;
    qint32 flag = -1;
    bool zeroPadded = true;
};

// Reads a record back field by field, checking that every byte after a text is zero.
Fields parse(const QByteArray &record)
{
    Fields f;
    // Reads the length byte at offset, then requires every byte from the end of the text up to the
    // end of the size-byte field to be zero. For the extension '.err' at 255 with size 7, the
    // length is 4, so bytes 260 and 261 are checked and bytes 256 to 259 are returned.
    const auto text = [&](int offset, int size) {
        const int length = quint8(record[offset]);
        for (int i = offset + 1 + length; i < offset + size; ++i)
            f.zeroPadded = f.zeroPadded && record[i] == '\0';
        // The text is capped at size - 1 bytes, the room left after the length byte, so a length
        // byte larger than the field cannot read into the next field.
        return record.mid(offset + 1, std::min(length, size - 1));
    };
    // Message field: 255 bytes at 0, so at most 254 characters.
    f.message = text(0, 255);
    // Extension field: 7 bytes at 255, so at most 6 characters.
    f.extension = text(255, 7);
    // Program field: 33 bytes at 262, so at most 32 characters, ending at byte 294.
    f.program = text(262, 33);
    // Byte 295 lies between the program field and the flag and must be zero too.
    f.zeroPadded = f.zeroPadded && record[295] == '\0';
    // The flag fills bytes 296 to 299, the last four of the 300.
    f.flag = qFromLittleEndian<qint32>(record.constData() + 296);
    return f;
}

} // namespace

TEST(FaxLogRecord, HoldsItsFieldsAtTheirOffsets)
{
    // The boolean argument becomes the flag, stored below as a little-endian 1.
    const QByteArray record = TFaxLog::Record(QStringLiteral("disk full"), QStringLiteral(".err"),
                                              QStringLiteral("velquin"), true);
    // The expected record starts all zero, so every byte not replaced below is padding. Each text
    // is written with its length byte in front: 9 for 'disk full', 4 for '.err' and 7 for
    // 'velquin'.
    QByteArray expected(300, '\0');
    expected.replace(0, 10,
                     "\x09"
                     "disk full");
    expected.replace(255, 5,
                     "\x04"
                     ".err");
    expected.replace(262, 8,
                     "\x07"
                     "velquin");
    expected.replace(296, 4, QByteArray("\x01\x00\x00\x00", 4));
    EXPECT_EQ(record, expected);
}

TEST(FaxLogRecord, CutsEveryTextToItsField)
{
    struct Case
    {
        QString message, extension, program;
        QByteArray wantMessage, wantExtension, wantProgram;
    };
    // 300 characters exceed the 254 the message field can hold, so only the first 254 survive.
    const QString long300 = QString(300, u'm');
    const QString name40 = QStringLiteral("a-program-file-name-of-forty-chars.bin40");
    // Each case cuts a text to its field: 300 characters to 254 for the message, '.toolong' from 8
    // to 6 characters, and the 40-character name to 32. The empty case gives zero length bytes,
    // and the last case keeps the Latin-1 'é' as its single byte.
    const Case cases[] = {
        {long300, QStringLiteral(".web"), QStringLiteral("velquin"), QByteArray(254, 'm'), ".web",
         "velquin"},
        {QStringLiteral("x"), QStringLiteral(".toolong"), name40, "x", ".toolo",
         name40.left(32).toLatin1()},
        {QString(), QString(), QString(), "", "", ""},
        // The code page holds no Greek: each such character is a question mark.
        {QStringLiteral("caf\u00e9 \u03a9"), QStringLiteral(".err"), QStringLiteral("v"),
         "caf\xe9 ?", ".err", "v"},
    };
    // Guards the literal: the program cases only test the cut if the name really is longer than
    // 32.
    ASSERT_EQ(name40.size(), 40);
    for (const Case &c : cases) {
        const QByteArray record = TFaxLog::Record(c.message, c.extension, c.program, false);
        ASSERT_EQ(record.size(), 300);
        const Fields f = parse(record);
        EXPECT_EQ(f.message, c.wantMessage);
        // The length byte records the cut length, not the length of the text passed in: 254 for
        // the 300-character message.
        EXPECT_EQ(quint8(record[0]), c.wantMessage.size());
        EXPECT_EQ(f.extension, c.wantExtension);
        EXPECT_EQ(f.program, c.wantProgram);
        EXPECT_EQ(f.flag, 0);
        // Every byte after each cut text, and byte 295, is zero even when a field is completely
        // full.
        EXPECT_TRUE(f.zeroPadded);
    }
}

TEST(PostFaxLog, WebIsAPlainEntryAndAnythingElseAnError)
{
    TestSupport::LogReceiver receiver;
    ASSERT_TRUE(receiver.isBound());
    // PostFaxLog names the running executable by its file name alone, cut to the 32 characters the
    // program field holds.
    const QByteArray program =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLatin1();

    struct Case
    {
        QString fn;
        QByteArray extension;
        qint32 flag;
    };
    // Only the exact, lower-case '.web' keeps its extension with flag 0. '.WEB', any other
    // extension and an empty name are all sent as '.err' with flag 1.
    const Case cases[] = {
        {QStringLiteral(".web"), ".web", 0},
        {QStringLiteral(".log"), ".err", 1},
        {QStringLiteral(".WEB"), ".err", 1},
        {QString(), ".err", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fn.toStdString());
        // The message is 'entry ' plus the name, so each datagram can be matched to its case.
        PostFaxLog(c.fn, QStringLiteral("entry ") + c.fn);
        const std::optional<QByteArray> datagram = receiver.next();
        ASSERT_TRUE(datagram);
        ASSERT_EQ(datagram->size(), 300);
        const Fields f = parse(*datagram);
        EXPECT_EQ(f.message, ("entry " + c.fn).toLatin1());
        EXPECT_EQ(f.extension, c.extension);
        EXPECT_EQ(f.program, program.left(32));
        EXPECT_EQ(f.flag, c.flag);
    }
}

// The wait at the end of the program returns once every posted datagram has left, so all of them
// are at the receiver the moment it returns.
TEST(PostFaxLog, WaitForDatagramsInFlightReturnsOnceEachHasLeft)
{
    // With nothing posted, the wait succeeds at once, even with a zero time limit.
    EXPECT_TRUE(TFaxLog::WaitForDatagramsInFlight(std::chrono::milliseconds(0)));

    TestSupport::LogReceiver receiver;
    ASSERT_TRUE(receiver.isBound());
    const int posted = 8;
    for (int n = 0; n < posted; ++n)
        PostFaxLog(QStringLiteral(".web"), QStringLiteral("entry %1").arg(n));
    // Eight posts in quick succession must all leave within the ten-second limit, and the wait
    // returns true once they have.
    ASSERT_TRUE(TFaxLog::WaitForDatagramsInFlight(std::chrono::seconds(10)));
    int arrived = 0;
    // receiver.next(0) is called until it returns empty, counting what has already arrived; the
    // count must be all eight, with none lost or doubled.
    while (receiver.next(0))
        ++arrived;
    EXPECT_EQ(arrived, posted);
}

TEST(FaxLogTarget, IsHostAndPort)
{
    struct Case
    {
        const char *text;
        bool valid;
        QByteArray host;
        int port;
    };
    // A target is host:port with a port from 1 to 65535. An IPv6 host needs brackets, which are
    // dropped from host. A missing or empty host, a missing, zero, too large or non-numeric port,
    // a host with a space, and the empty string all give no target.
    const Case cases[] = {
        {"127.0.0.1:12345", true, "127.0.0.1", 12345},
        {"[::1]:9", true, "::1", 9},
        {"localhost:65535", true, "localhost", 65535},
        {"127.0.0.1", false, {}, 0},
        {"::1:9", false, {}, 0},
        {":9", false, {}, 0},
        {"127.0.0.1:0", false, {}, 0},
        {"127.0.0.1:65536", false, {}, 0},
        {"127.0.0.1:port", false, {}, 0},
        {"bad host:9", false, {}, 0},
        {"", false, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto target = TFaxLog::ParseTarget(QString::fromLatin1(c.text));
        ASSERT_EQ(target.has_value(), c.valid);
        if (target) {
            EXPECT_EQ(target->host, c.host);
            EXPECT_EQ(target->port, c.port);
        }
    }
}

TEST(FaxLogTarget, IsTheBroadcastAddressUnlessSetAndNothingWhenMistyped)
{
    // The old value is saved so it can be put back before any assertion; an ASSERT that failed
    // first would otherwise leave the variable changed for later tests.
    const QByteArray previous = qgetenv("VELQUIN_LOG_TARGET");
    qunsetenv("VELQUIN_LOG_TARGET");
    const auto standard = TFaxLog::CurrentTarget();
    qputenv("VELQUIN_LOG_TARGET", "127.0.0.1");
    const auto mistyped = TFaxLog::CurrentTarget();
    qputenv("VELQUIN_LOG_TARGET", previous);

    // Unset, the target is the broadcast address on port 12345. A value that does not parse gives
    // no target at all rather than falling back to that default.
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->host, QByteArray("255.255.255.255"));
    EXPECT_EQ(standard->port, 12345);
    EXPECT_FALSE(mistyped);
}
