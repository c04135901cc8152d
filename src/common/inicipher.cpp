/*
 * Decrypts the server's encrypted ini values. DecryptIniValue Base64-decodes the value, derives
 * the AES-256 key with keyFromPassPhrase and hands both to decrypt, then refuses any result that
 * is not printable ASCII. decrypt splits off the 8-byte nonce as the start of a zeroed 16-byte IV
 * and picks the mode by text length: 8-bit CFB below one block, otherwise an ECB context driven
 * block by block. decryptBlock does the CBC chaining and the closing stolen-block pair by hand.
 * Every crypto failure throws VelquinError.
 */
#include "inicipher.h"

#include "common/velquinerror.h"
#include "platform/codepage.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace IniCipher {
namespace {

constexpr int BlockSize = 16;
constexpr int NonceSize = 8;
using Block = std::array<unsigned char, BlockSize>;

VelquinError cipherFailure()
{
    return VelquinError(QStringLiteral("The AES cipher of the crypto library is not available"));
}

// Lets unique_ptr release the OpenSSL context on every path, also when the Aes constructor throws
// after the context was made.
struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// AES-256 with the key, one block at a time (decrypting) or 8-bit CFB over a whole text.
class Aes
{
public:
    Aes(const QByteArray &key, const EVP_CIPHER *cipher, const unsigned char *iv, bool encrypt)
        : m_ctx(EVP_CIPHER_CTX_new())
    {
        // A key other than 32 bytes is refused here too. Padding is switched off so
        // EVP_CipherUpdate turns n input bytes into exactly n output bytes, which run relies on;
        // ECB must then be fed whole blocks, as decrypt does, while CFB8 takes any length.
        if (!m_ctx || key.size() != 32 ||
            EVP_CipherInit_ex(m_ctx.get(), cipher, nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()), iv,
                              encrypt ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0) != 1)
            throw cipherFailure();
    }

    void run(const unsigned char *in, int size, unsigned char *out)
    {
        int written = 0;
        // Any count other than the full length written counts as a failure, never as a short
        // result.
        if (EVP_CipherUpdate(m_ctx.get(), out, &written, in, size) != 1 || written != size)
            throw cipherFailure();
    }

private:
    CipherContext m_ctx;
};

// One CBC step: decrypt a 16-byte block with the ECB context and XOR in the chaining value, which
// is the IV or the previous ciphertext block.
Block decryptBlock(Aes &aes, const unsigned char *in, const Block &chain)
{
    Block out{};
    aes.run(in, BlockSize, out.data());
    for (int i = 0; i < BlockSize; ++i)
        out[i] ^= chain[i];
    return out;
}

} // namespace

QByteArray keyFromPassPhrase(const QString &passPhrase)
{
    QByteArray key;
    // Example: a 16-character pass phrase gives its 16 UTF-16 units, low byte first, as the 32 key
    // bytes, with no hashing.
    if (passPhrase.size() == 16) {
        key.resize(32);
        for (int i = 0; i < 16; ++i) {
            const char16_t unit = passPhrase[i].unicode();
            key[2 * i] = char(unit & 0xFF);
            key[2 * i + 1] = char(unit >> 8);
        }
        return key;
    }
    const QByteArray bytes = CodePage::fromUnicode(passPhrase);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &digestSize, EVP_sha1(),
                   nullptr) != 1 ||
        digestSize != 20)
        throw VelquinError(QStringLiteral("The SHA-1 hash of the crypto library is not available"));
    // The 20 digest bytes plus their first 12 make the 32 bytes AES-256 needs.
    key = QByteArray(reinterpret_cast<const char *>(digest), 20);
    key += key.left(12);
    return key;
}

QByteArray decrypt(QByteArrayView data, const QByteArray &key)
{
    if (data.isEmpty())
        return {};
    // A nonce alone, 8 bytes or fewer, holds no text; 9 bytes give a one-byte text.
    if (data.size() <= NonceSize)
        throw VelquinError(QStringLiteral("the value is too short to be encrypted text"));

    // Zero-initialised, so after the nonce is copied in, bytes 8 to 15 stay zero.
    Block iv{};
    std::copy_n(reinterpret_cast<const unsigned char *>(data.data()), NonceSize, iv.begin());
    const auto *c = reinterpret_cast<const unsigned char *>(data.data()) + NonceSize;
    const int size = int(data.size() - NonceSize);
    QByteArray plain(size, '\0');
    auto *p = reinterpret_cast<unsigned char *>(plain.data());

    // Example: 9 to 23 bytes of data leave 1 to 15 bytes of text, decrypted as a stream in CFB8
    // from the IV.
    if (size < BlockSize) {
        Aes cfb(key, EVP_aes_256_cfb8(), iv.data(), false);
        cfb.run(c, size, p);
        return plain;
    }

    Aes aes(key, EVP_aes_256_ecb(), nullptr, false);
    // Example: a 40-byte text has tail 8 and chained 16, so one ordinary block, then 16 + 8 bytes
    // for the stolen pair; a 32-byte text has tail 0 and is all plain CBC.
    const int tail = size % BlockSize;
    // Ordinary CBC up to the last whole block, or up to the two stolen blocks.
    const int chained = tail == 0 ? size : size - BlockSize - tail;
    Block chain = iv;
    for (int at = 0; at < chained; at += BlockSize) {
        const Block out = decryptBlock(aes, c + at, chain);
        std::copy(out.begin(), out.end(), p + at);
        // The ciphertext block, not the plaintext, chains into the next step.
        std::copy_n(c + at, BlockSize, chain.begin());
    }
    if (tail == 0)
        return plain;

    // The full block X came first, the first bytes of the stolen block E after it. Both were
    // chained from the same value.
    const unsigned char *x = c + chained;
    const unsigned char *t = x + BlockSize;
    const Block y = decryptBlock(aes, x, chain);
    Block e{};
    std::copy_n(t, tail, e.begin());
    // E is completed with the bytes of y past the tail, which are not stored in the data.
    std::copy(y.begin() + tail, y.end(), e.begin() + tail);
    // With the 40-byte example, plain bytes 16 to 31 come from decrypting E and bytes 32 to 39 are
    // the first 8 bytes of y.
    const Block last = decryptBlock(aes, e.data(), chain);
    std::copy(last.begin(), last.end(), p + chained);
    std::copy_n(y.begin(), tail, p + chained + BlockSize);
    return plain;
}

} // namespace IniCipher

QString DecryptIniValue(const QString &CipherText_Base64, const QString &Password)
{
    if (CipherText_Base64.isEmpty())
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(CipherText_Base64.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The Base64 check runs on Latin-1 bytes, so characters outside ASCII are refused separately
    // here.
    bool ascii = true;
    for (const QChar ch : CipherText_Base64)
        ascii = ascii && ch.unicode() < 128;
    if (!ascii || !decoded || decoded.decoded.isEmpty())
        throw VelquinError(QStringLiteral("the value is not Base64 text"));

    const QByteArray plain =
        IniCipher::decrypt(decoded.decoded, IniCipher::keyFromPassPhrase(Password));
    // Bytes above 0x7E are rejected whether char is signed (they compare below 0x20) or unsigned;
    // tabs and line breaks are refused as well.
    for (const char ch : plain) {
        if (ch < 0x20 || ch > 0x7E)
            throw VelquinError(QStringLiteral(
                "the value does not decrypt to text (a wrong pass phrase or a damaged value)"));
    }
    return QString::fromLatin1(plain);
}
