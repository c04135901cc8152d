/*
 * Checks how outgoing wire data is encoded into bytes and how incoming reply bytes are split into
 * lines. A text line becomes one byte per UTF-16 code unit plus CR LF, and anything outside
 * printable ASCII becomes '?'. Integers become four big-endian bytes. ReplyLineReader is fed one
 * byte or a whole buffer at a time. It reports Incomplete until an LF ends a line, then Ok with
 * the text in line(), and Bad once a line passes Wire::MaxReplyLineLength; it stays Bad until
 * reset().
 */
#include "sending/wireformat.h"

#include <gtest/gtest.h>

using Wire::ReplyLineReader;
using Result = ReplyLineReader::Result;

// Only code units from space (0x20) to '~' (0x7E) pass through unchanged. Every other unit becomes
// one '?', including DEL, Latin-1 letters, each half of a surrogate pair, CR and LF. So the byte
// count always equals the code-unit count plus two.
TEST(WireFormat, TextLineHasOneBytePerCodeUnitAndCrLf)
{
    struct Case
    {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QStringLiteral("START_NEW_VER6"), QByteArray("START_NEW_VER6\r\n")},
        {QString(), QByteArray("\r\n")},
        {QStringLiteral("Zoë Müller@Café"), QByteArray("Zo? M?ller@Caf?\r\n")},
        {QString::fromUtf16(u"\u007F\u0080\u00FF"), QByteArray("???\r\n")},
        // A character outside the BMP is two code units, so two "?".
        {QString::fromUtf16(u"a\U0001F600b"), QByteArray("a??b\r\n")},
        // Control characters never reach the wire: a line break in a subject must not add
        // lines to the exchange.
        {QStringLiteral("Invoice\r\nREADY"), QByteArray("Invoice??READY\r\n")},
        {QStringLiteral("a\nb\rc"), QByteArray("a?b?c\r\n")},
        {QStringView(u"\u0000\u0001\t\u001B\u001F", 5).toString(), QByteArray("?????\r\n")},
        // The printable range's edges stay.
        {QString::fromUtf16(u" ~"), QByteArray(" ~\r\n")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Wire::EncodeTextLine(c.text), c.bytes) << c.text.toStdString();
}

TEST(WireFormat, IntegersAreBigEndianTwosComplement)
{
    struct Case
    {
        qint32 value;
        QByteArray bytes;
    };
    // Negative values use two's complement, so -2 ends in 0xFE and INT32_MIN sets only the top
    // bit. Each case is checked both ways, encoding and decoding.
    const Case cases[] = {
        {0, QByteArray("\x00\x00\x00\x00", 4)},    {4, QByteArray("\x00\x00\x00\x04", 4)},
        {1888, QByteArray("\x00\x00\x07\x60", 4)}, {0x01020304, QByteArray("\x01\x02\x03\x04", 4)},
        {-2, QByteArray("\xFF\xFF\xFF\xFE", 4)},   {INT32_MIN, QByteArray("\x80\x00\x00\x00", 4)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Wire::EncodeInteger(c.value), c.bytes) << c.value;
        EXPECT_EQ(Wire::DecodeInteger(c.bytes), c.value) << c.value;
    }
    // 70000 is 0x00011170, so the block header is those four bytes, most significant first.
    EXPECT_EQ(Wire::EncodeBlockHeader(70000), QByteArray("\x00\x01\x11\x70", 4));
}

// Feeds every byte on its own and returns the results.
static std::vector<Result> feedEach(ReplyLineReader &reader, const QByteArray &bytes)
{
    // One result per byte lets a test see exactly which byte completed or broke a line.
    std::vector<Result> results;
    for (const char b : bytes)
        results.push_back(reader.feed(b));
    return results;
}

TEST(ReplyLineReader, LineCompletesOnlyAtLf)
{
    ReplyLineReader reader;
    const std::vector<Result> results = feedEach(reader, "READY\r\n");
    // Seven bytes give seven results. The CR alone never finishes the line, only the LF does, and
    // the CR is not part of line().
    ASSERT_EQ(results.size(), 7u);
    for (size_t i = 0; i + 1 < results.size(); ++i)
        EXPECT_EQ(results[i], Result::Incomplete) << i;
    EXPECT_EQ(results.back(), Result::Ok);
    EXPECT_EQ(reader.line(), QStringLiteral("READY"));
    EXPECT_FALSE(reader.hasError());
}

TEST(ReplyLineReader, LineEndsAndBytesFrom128)
{
    struct Case
    {
        QByteArray bytes;
        QString line;
    };
    // A CR is dropped only when it directly precedes the LF, so a CR elsewhere stays in the text.
    // Bytes 0x80 and above each become U+FFFD, and a NUL byte stays in the line as U+0000.
    const Case cases[] = {
        {"OK\n", QStringLiteral("OK")},
        {"\r\n", QString()},
        {"\n", QString()},
        {"a\rb\r\n", QStringLiteral("a\rb")}, // only the CR before LF is dropped
        {"two\r\r\n", QStringLiteral("two\r")},
        {"x\xE9y\xFF\r\n", QString::fromUtf16(u"x\uFFFDy\uFFFD")},
        {QByteArray("n\0l\n", 4), QString::fromUtf16(u"n\u0000l", 3)},
    };
    for (const Case &c : cases) {
        ReplyLineReader reader;
        const std::vector<Result> results = feedEach(reader, c.bytes);
        EXPECT_EQ(results.back(), Result::Ok) << c.bytes.toStdString();
        EXPECT_EQ(reader.line(), c.line) << c.bytes.toStdString();
    }
}

TEST(ReplyLineReader, LinesFollowOneAnotherInOneFeed)
{
    ReplyLineReader reader;
    const QByteArray bytes = "_USER_AUTH_\r\nREADY\r\npartial";
    qsizetype consumed = 0;
    // The buffer feed stops right after the first complete line and reports in consumed how many
    // bytes it took. Here that is 13 for "_USER_AUTH_\r\n", so the caller must feed the remainder
    // again to get the next line.
    EXPECT_EQ(reader.feed(bytes, &consumed), Result::Ok);
    EXPECT_EQ(reader.line(), QStringLiteral("_USER_AUTH_"));
    EXPECT_EQ(consumed, 13);
    const QByteArray rest = bytes.mid(consumed);
    EXPECT_EQ(reader.feed(rest, &consumed), Result::Ok);
    EXPECT_EQ(reader.line(), QStringLiteral("READY"));
    // "partial" has no line end, so all 7 bytes are taken and held as pending. A later single LF
    // completes them into one line.
    EXPECT_EQ(reader.feed(rest.mid(consumed), &consumed), Result::Incomplete);
    EXPECT_EQ(consumed, 7);
    EXPECT_EQ(reader.pendingBytes(), 7);
    EXPECT_EQ(reader.feed('\n'), Result::Ok);
    EXPECT_EQ(reader.line(), QStringLiteral("partial"));
}

TEST(ReplyLineReader, LongestLineIs16384Bytes)
{
    {
        // Wire::MaxReplyLineLength (16384) limits only the line's content; the CR LF or LF after
        // it does not count.
        ReplyLineReader reader;
        const std::vector<Result> results =
            feedEach(reader, QByteArray(Wire::MaxReplyLineLength, 'x') + "\r\n");
        EXPECT_EQ(results.back(), Result::Ok);
        EXPECT_EQ(reader.line().size(), Wire::MaxReplyLineLength);
    }
    {
        ReplyLineReader reader;
        const std::vector<Result> results =
            feedEach(reader, QByteArray(Wire::MaxReplyLineLength, 'x') + "\n");
        EXPECT_EQ(results.back(), Result::Ok);
    }
    {
        // The reader fails at the byte that makes the line too long, before any line end.
        ReplyLineReader reader;
        const std::vector<Result> results =
            feedEach(reader, QByteArray(Wire::MaxReplyLineLength + 1, 'x'));
        // With 16385 bytes and no line end, index 16383 (the 16384th byte) is still accepted.
        // Index 16384 is the first byte over the limit, so Bad arrives there.
        EXPECT_EQ(results[Wire::MaxReplyLineLength - 1], Result::Incomplete);
        EXPECT_EQ(results.back(), Result::Bad);
        EXPECT_TRUE(reader.hasError());
        EXPECT_NE(reader.errorString().indexOf(QStringLiteral("16384")), -1);
        // It stays failed: a later line end does not make it whole again.
        EXPECT_EQ(reader.feed('\n'), Result::Bad);
        // reset() is the way out of the failed state; after it, a lone LF reads as an empty line.
        reader.reset();
        EXPECT_EQ(reader.feed('\n'), Result::Ok);
    }
    {
        ReplyLineReader reader;
        const std::vector<Result> results =
            feedEach(reader, QByteArray(Wire::MaxReplyLineLength + 1, 'x') + "\r\n");
        // Index 16384 is the 16385th 'x', so the failure comes before the CR LF is even seen.
        EXPECT_EQ(results[Wire::MaxReplyLineLength], Result::Bad);
    }
    {
        // 16384 bytes and a CR, then something other than LF.
        ReplyLineReader reader;
        const std::vector<Result> results =
            feedEach(reader, QByteArray(Wire::MaxReplyLineLength, 'x') + "\rx");
        EXPECT_EQ(results[Wire::MaxReplyLineLength], Result::Incomplete);
        EXPECT_EQ(results.back(), Result::Bad);
    }
}
