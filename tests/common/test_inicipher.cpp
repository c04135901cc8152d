/*
 * Tests DecryptIniValue, which turns a Base64 ini value back into text with a key derived from a
 * pass phrase. It is checked against known vectors, against TestCipher::encrypt and against
 * malformed input. TestCipher::encrypt takes an 8-byte nonce, and the fixed-nonce cases show that
 * encrypting with the vectors' nonce reproduces each vector exactly. Failures are reported by
 * throwing VelquinError.
 */
#include "common/inicipher.h"
#include "common/velquinerror.h"
#include "iniencrypt.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

const QString Lips = QStringLiteral("Your lips are smoother than vasoline.");

} // namespace

// The one vector published with output of the server's codec itself.
TEST(IniCipher, DecryptsThePublishedVector)
{
    // The derived key is 32 bytes, shown here as 64 hex digits.
    EXPECT_EQ(IniCipher::keyFromPassPhrase(Lips).toHex(),
              QByteArray("0dee8f9f8b0bd4a11759fa05fa2b654f230029260dee8f9f8b0bd4a11759fa05"));
    EXPECT_EQ(DecryptIniValue(QStringLiteral("AQAAAAAAAAAXXMCX/+9jWoiDbABiv4flHWbbly4s"), Lips),
              QStringLiteral("Leeeeeeeeeroy Jenkins!"));
}

// Every length class: short (8-bit CFB), whole blocks, and the stolen last block; and the
// 16-character pass phrase that is its own key.
TEST(IniCipher, DecryptsEveryLengthClass)
{
    struct Case
    {
        const char *passPhrase;
        const char *plain;
        const char *base64;
    };
    const Case cases[] = {
        {"Your lips are smoother than vasoline.", "Hello", "AQAAAAAAAABRa/QFkw=="},
        {"Your lips are smoother than vasoline.", "fifteen bytes!!",
         "AQAAAAAAAAB/3PEzCX+MFBrcWdAQ2F8="},
        {"Your lips are smoother than vasoline.", "exactly16bytes!!",
         "AQAAAAAAAADXhjquTuvR0MFJ+jCluPQd"},
        {"Your lips are smoother than vasoline.", "0123456789abcdef0123456789ABCDEF",
         "AQAAAAAAAACsVKbXghurn9IC/bDIz/2i3g52ytYH6fYesAoEASmJFQ=="},
        {"Your lips are smoother than vasoline.", "seventeen bytes!!",
         "AQAAAAAAAAAsBEeFD8pE56sXY/RLbKh5Eg=="},
        {"Your lips are smoother than vasoline.", "The quick brown fox jumps over the lazy",
         "AQAAAAAAAACBA22V6MUf5QeKvZB/aB9W18fMzhHewX40B6GvQWf+VKiLowBZeIw="},
        {"0123456789ABCDEF", "Leeeeeeeeeroy Jenkins!", "AQAAAAAAAADDpL7i0l4+b+nENqnC+rlyrMSqdUQ4"},
        {"Monkey's uncle", "Leeeeeeeeeroy Jenkins!", "AQAAAAAAAAAr3fL8LRWlBmzE2DCXTQKKhvHbJzKo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plain);
        // Each case is checked both ways: decrypting the vector gives the plain text, and
        // encrypting that text with the nonce the vectors were made with gives the same Base64.
        EXPECT_EQ(DecryptIniValue(QString::fromLatin1(c.base64), QString::fromLatin1(c.passPhrase)),
                  QString::fromLatin1(c.plain));
        EXPECT_EQ(TestCipher::encrypt(c.plain, QString::fromLatin1(c.passPhrase),
                                      QByteArray::fromHex("0100000000000000")),
                  QByteArray(c.base64));
    }
}

TEST(IniCipher, RoundTripsEveryLengthWithRandomNonces)
{
    const QString passPhrase = QStringLiteral("QuillMoss");
    const QByteArray alphabet = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#";
    // Lengths 0 to 80 cover empty text, every length short of a block and several whole blocks,
    // each with a fresh random nonce.
    for (int length = 0; length <= 80; ++length) {
        QByteArray plain;
        for (int i = 0; i < length; ++i)
            plain += alphabet[QRandomGenerator::global()->bounded(int(alphabet.size()))];
        QByteArray nonce(8, '\0');
        // Two 32-bit words fill all 8 bytes of the nonce.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(nonce.data()), 2);
        SCOPED_TRACE(length);
        EXPECT_EQ(
            DecryptIniValue(QString::fromLatin1(TestCipher::encrypt(plain, passPhrase, nonce)),
                            passPhrase),
            QString::fromLatin1(plain));
    }
}

TEST(IniCipher, BadValuesFailWithoutShowingTheSecret)
{
    const QString passPhrase = QStringLiteral("QuillMoss");
    const QString secret = QStringLiteral("db-secret-4711");
    const QString good = QString::fromLatin1(TestCipher::encrypt(
        secret.toLatin1(), passPhrase, QByteArray::fromHex("1122334455667788")));
    struct Case
    {
        QString value;
        QString passPhrase;
        const char *why;
    };
    // Each value must throw: bad Base64, Base64 cut by one character, fewer bytes than a nonce, a
    // nonce with no text after it, a character outside ASCII, a pass phrase one letter off, and no
    // pass phrase at all.
    const Case cases[] = {
        {QStringLiteral("not Base64 at all!"), passPhrase, "not Base64"},
        {good.chopped(1), passPhrase, "Base64 cut short"},
        {QStringLiteral("AQID"), passPhrase, "shorter than the nonce"},
        {QStringLiteral("AQAAAAAAAAA="), passPhrase, "a nonce and no text"},
        {QStringLiteral("A\u00e9AAAAAAAAA="), passPhrase, "a character outside ASCII"},
        {good, QStringLiteral("QuillMosz"), "a wrong pass phrase"},
        {good, QString(), "no pass phrase"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        try {
            DecryptIniValue(c.value, c.passPhrase);
            // Reached only if DecryptIniValue returned instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const VelquinError &e) {
            // The message may reveal neither the secret nor the pass phrase.
            EXPECT_FALSE(e.message().contains(secret));
            EXPECT_FALSE(e.message().contains(passPhrase));
        }
    }
    EXPECT_EQ(DecryptIniValue(good, passPhrase), secret);
    // An empty value decrypts to an empty string without an error.
    EXPECT_EQ(DecryptIniValue(QString(), passPhrase), QString());
}
