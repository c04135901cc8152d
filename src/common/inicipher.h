#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The encrypted values of the server software's ini files: AES-256 with a key made from a pass
// phrase, written by the server's codec as Base64 of an 8-byte nonce followed by a ciphertext as
// long as the text. The IV is the nonce followed by eight zero bytes. A text shorter than one
// block is in 8-bit CFB mode, a whole number of blocks in CBC mode, and any other length in CBC
// mode whose last two blocks use the codec's own ciphertext stealing: the partial block is
// filled out with the tail of the block before it, and both are chained from the same value.
namespace IniCipher {

// The AES-256 key of a pass phrase: a 16-character pass phrase is its own key (its UTF-16LE
// bytes); any other is hashed with SHA-1 over its 8-bit code page bytes and the 20-byte digest
// repeated to 32 bytes.
QByteArray keyFromPassPhrase(const QString &passPhrase);

// The plain bytes of nonce + ciphertext under key; empty data gives empty bytes. Throws
// VelquinError when the data are too short to hold a nonce and a text.
QByteArray decrypt(QByteArrayView data, const QByteArray &key);

} // namespace IniCipher

// The text of one encrypted ini value. An empty value gives an empty text. Throws VelquinError
// when the value is not Base64, is too short, or does not decrypt to plain text (printable
// ASCII), which is what a wrong pass phrase or a damaged value gives. The message never holds
// the value, the pass phrase or anything decrypted.
QString DecryptIniValue(const QString &CipherText_Base64, const QString &Password);
