/*
 * Tests the process-wide code page used for single-byte text: its default mapping in both
 * directions, how unmappable characters and undefined bytes are handled, detection of a byte order
 * mark when decoding whole texts, and choosing another code page. The last test changes the shared
 * setting and sets it back at its end.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(CodePage, Windows1252IsTheDefaultAndMapsBothWays)
{
    EXPECT_EQ(CodePage::name(), "WINDOWS-1252");
    // In Windows-1252, 0x80 is the euro sign U+20AC and 0xE9 is é, U+00E9.
    EXPECT_EQ(CodePage::toUnicode("\x80\xE9"), QString::fromUtf16(u"\u20AC\u00E9"));
    EXPECT_EQ(CodePage::fromUnicode(u"\u20AC\u00E9"), QByteArray("\x80\xE9"));
}

// A surrogate pair counts as one character, so the two unmappable characters give two question
// marks and not three.
TEST(CodePage, CharactersTheCodePageCannotHoldBecomeOneQuestionMarkEach)
{
    // A Cyrillic letter, and a character outside the BMP (one surrogate pair).
    EXPECT_EQ(CodePage::fromUnicode(u"a\u0416b\U0001F600c"), QByteArray("a?b?c"));
}

TEST(CodePage, EveryByteDecodesAndUndefinedBytesKeepTheirValue)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = CodePage::toUnicode(all);
    // Every byte yields exactly one character, so the decoded text can be indexed by byte value.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text[0x81].unicode(), 0x81); // undefined in Windows-1252
    // Encoding the decoded text gives back all 256 bytes, so no byte value, defined or not, is
    // lost in a round trip.
    EXPECT_EQ(CodePage::fromUnicode(text), all);
}

TEST(CodePage, ByteOrderMarkSelectsTheEncoding)
{
    struct Case
    {
        QByteArray bytes;
        CodePage::TextEncoding encoding;
    };
    // Every case spells this word. ü is U+00FC, which is C3 BC in UTF-8 and the single byte FC
    // without a mark.
    const QString expected = QString::fromUtf16(u"Z\u00FCrich");
    const Case cases[] = {
        {QByteArray("\xEF\xBB\xBFZ\xC3\xBCrich"), CodePage::TextEncoding::Utf8},
        {QByteArray("\xFF\xFEZ\0\xFC\0r\0i\0c\0h\0", 14), CodePage::TextEncoding::Utf16LE},
        {QByteArray("\xFE\xFF\0Z\0\xFC\0r\0i\0c\0h", 14), CodePage::TextEncoding::Utf16BE},
        {QByteArray("Z\xFCrich"), CodePage::TextEncoding::Ansi},
    };
    for (const Case &c : cases) {
        const CodePage::DecodedText decoded = CodePage::decodeText(c.bytes);
        EXPECT_EQ(decoded.text, expected) << c.bytes.toHex().constData();
        EXPECT_EQ(decoded.encoding, c.encoding);
        // Encoding with the detected encoding must give back the input bytes, mark included, so
        // encodeText writes the mark itself.
        EXPECT_EQ(CodePage::encodeText(decoded.text, c.encoding), c.bytes);
    }
}

TEST(CodePage, AnotherSingleByteCodePageCanBeChosenButNotAMultiByteOne)
{
    const struct
    {
        QByteArray name;
        const char *says;
    } refused[] = {
        {"UTF-8", "Code page \"UTF-8\" is not a single-byte code page"},
        {"NO-SUCH-CODEPAGE", "Unknown code page \"NO-SUCH-CODEPAGE\""},
    };
    for (const auto &c : refused) {
        try {
            CodePage::setName(c.name);
            // Reached only when setName accepted the name.
            ADD_FAILURE() << c.name.constData() << " was taken";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), c.says);
        }
        // The code page in use stays.
        EXPECT_EQ(CodePage::name(), QByteArray("WINDOWS-1252"));
    }
    // In CP1251, U+0416 is byte 0xC6.
    CodePage::setName("CP1251");
    EXPECT_EQ(CodePage::fromUnicode(u"\u0416"), QByteArray("\xC6"));
    // Restores the default, since the code page is shared by every later test in the process.
    CodePage::setName("WINDOWS-1252");
}
