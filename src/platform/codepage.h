#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The 8-bit code page that stands in for the system's "ANSI" code page, and the reading of
// text files with byte-order-mark detection. Windows-1252 unless the installation names
// another single-byte code page. Every reader and writer of "ANSI" text goes through here.
namespace CodePage {

// Selects the code page by its iconv name ("WINDOWS-1252", "ISO-8859-15", "CP1250", ...).
// Only single-byte code pages qualify. Call it at start-up, before any other thread runs.
// Throws std::runtime_error ("Unknown code page ...") and keeps the current code page when the
// name is unknown or not single-byte.
void setName(const QByteArray &iconvName);
QByteArray name();

// Bytes of the code page to text. Every byte has a character: bytes the code page leaves
// undefined map to the code point of the same value, as Windows does.
QString toUnicode(QByteArrayView bytes);

// Text to bytes of the code page; each character the code page cannot hold becomes '?'.
QByteArray fromUnicode(QStringView text);

enum class TextEncoding
{
    Ansi,
    Utf8,
    Utf16LE,
    Utf16BE
};

struct DecodedText
{
    QString text;
    TextEncoding encoding = TextEncoding::Ansi;
};

// A whole text file's bytes to text: a UTF-8 or UTF-16 byte-order mark selects that encoding
// (the mark itself is dropped), otherwise the bytes are in the code page.
DecodedText decodeText(const QByteArray &bytes);

// Text to a file's bytes in the given encoding; UTF encodings get their byte-order mark so the
// file reads back the same way.
QByteArray encodeText(QStringView text, TextEncoding encoding);

} // namespace CodePage
