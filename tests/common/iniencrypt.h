/*
 * Builds the server codec's ciphertext a second way, so tests can check decryption against it.
 * encrypt derives the key from the pass phrase and uses the nonce followed by eight zero bytes as
 * the IV. It returns Base64 of the nonce followed by ciphertext exactly as long as the input.
 * Inputs under 16 bytes use 8-bit CFB; longer ones use CBC, with a last partial block handled by
 * ciphertext stealing.
 */
#pragma once

// An independent encryptor of the server codec's format, written for the tests from the format's
// description alone, so decryption is checked against something other than itself.

#include "common/inicipher.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <array>

namespace TestCipher {

// Encrypts exactly one 16-byte block with AES-256 in ECB mode with padding off, so one update
// yields the whole block and no final call is needed; the key must hold 32 bytes.
inline QByteArray aesEncryptBlock(const QByteArray &key, const QByteArray &block)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr,
                       reinterpret_cast<const unsigned char *>(key.constData()), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    QByteArray out(16, '\0');
    int n = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(block.constData()), 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// XORs each byte of a with the byte at the same position in b, so b must be at least as long as a.
inline QByteArray xored(QByteArray a, const QByteArray &b)
{
    for (int i = 0; i < a.size(); ++i)
        a[i] = char(a[i] ^ b[i]);
    return a;
}

// Base64 of nonce + ciphertext of plain under the pass phrase.
inline QByteArray encrypt(const QByteArray &plain, const QString &passPhrase,
                          const QByteArray &nonce)
{
    // Empty input gives an empty result, without even the nonce.
    if (plain.isEmpty())
        return {};
    const QByteArray key = IniCipher::keyFromPassPhrase(passPhrase);
    const QByteArray iv = nonce + QByteArray(8, '\0');
    QByteArray out;
    if (plain.size() < 16) { // 8-bit CFB
        QByteArray r = iv;
        for (const char p : plain) {
            const char c = char(p ^ aesEncryptBlock(key, r)[0]);
            out += c;
            r = r.mid(1) + c;
        }
        return QByteArray(nonce + out).toBase64();
    }
    const int tail = plain.size() % 16;
    // full counts the bytes done by plain CBC: for 40 bytes, tail is 8 and full is 16, leaving the
    // last 24 bytes to ciphertext stealing.
    const int full = tail == 0 ? plain.size() : plain.size() - 16 - tail;
    QByteArray chain = iv;
    for (int at = 0; at < full; at += 16) {
        chain = aesEncryptBlock(key, xored(plain.mid(at, 16), chain));
        out += chain;
    }
    if (tail != 0) {
        const QByteArray e = aesEncryptBlock(key, xored(plain.mid(full, 16), chain));
        const QByteArray m = plain.mid(full + 16) + e.mid(tail);
        out += aesEncryptBlock(key, xored(m, chain));
        out += e.left(tail);
    }
    return QByteArray(nonce + out).toBase64();
}

} // namespace TestCipher
