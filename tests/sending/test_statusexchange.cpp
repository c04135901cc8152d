/*
 * Checks the status exchange encoding. EncodeRequest writes the GET_STATUS command and the key as
 * CRLF-ended lines. AnswerReader takes the answer one byte at a time and reports Incomplete until
 * the fourth byte. It then reports Complete, with the four bytes read as a big-endian signed
 * 32-bit code.
 */
#include "sending/statusexchange.h"

#include <gtest/gtest.h>

using StatusExchange::AnswerReader;
using Result = AnswerReader::Result;

TEST(StatusExchange, RequestIsTheCommandAndTheKeyAsLines)
{
    EXPECT_EQ(StatusExchange::EncodeRequest(u"0123456789ABCDEF0123456789ABCDEF"),
              QByteArray("GET_STATUS\r\n0123456789ABCDEF0123456789ABCDEF\r\n"));
    // A key with a line break cannot add a line to the exchange.
    EXPECT_EQ(StatusExchange::EncodeRequest(u"AB\r\nGET_STATUS"),
              QByteArray("GET_STATUS\r\nAB??GET_STATUS\r\n"));
}

TEST(StatusExchange, AnswerIsFourBytesBigEndianSigned)
{
    struct Case
    {
        QByteArray bytes;
        qint32 code;
    };
    // FFFFFFFF reading as -1 and 80000000 as INT32_MIN show the code is signed, and 01020304 shows
    // the first byte is the most significant.
    const Case cases[] = {
        {QByteArray::fromHex("00000760"), 1888},      {QByteArray::fromHex("00000002"), 2},
        {QByteArray::fromHex("00001CCD"), 7373},      {QByteArray::fromHex("00000000"), 0},
        {QByteArray::fromHex("FFFFFFFF"), -1},        {QByteArray::fromHex("80000000"), INT32_MIN},
        {QByteArray::fromHex("7FFFFFFF"), INT32_MAX}, {QByteArray::fromHex("01020304"), 0x01020304},
    };
    for (const Case &c : cases) {
        AnswerReader reader;
        for (qsizetype i = 0; i < c.bytes.size() - 1; ++i) {
            EXPECT_EQ(reader.feed(c.bytes[i]), Result::Incomplete) << c.code << " byte " << i;
            EXPECT_FALSE(reader.isComplete());
        }
        EXPECT_EQ(reader.feed(c.bytes.back()), Result::Complete) << c.code;
        EXPECT_EQ(reader.code(), c.code);
        // Bytes after the answer are not part of it.
        EXPECT_EQ(reader.feed('\x55'), Result::Complete);
        EXPECT_EQ(reader.code(), c.code);
    }
}

TEST(StatusExchange, ResetStartsANewAnswer)
{
    AnswerReader reader;
    for (char byte : QByteArray::fromHex("00000002"))
        reader.feed(byte);
    // reset drops the finished answer, so the next four bytes form a new code.
    reader.reset();
    EXPECT_FALSE(reader.isComplete());
    for (char byte : QByteArray::fromHex("000007"))
        EXPECT_EQ(reader.feed(byte), Result::Incomplete);
    EXPECT_EQ(reader.feed('\x60'), Result::Complete);
    EXPECT_EQ(reader.code(), 1888);
}
