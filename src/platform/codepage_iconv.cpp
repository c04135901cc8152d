#include "codepage.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace CodePage {
namespace {

// Both directions as tables: a single-byte code page has at most 256 characters, so the
// conversion never needs iconv after the tables are built.
struct Tables
{
    QByteArray name;
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, char> fromUnicode;
};

// The failures of this room travel as std::runtime_error (the room cannot name VelquinError):
// what() is the message, as failureMessage() reads it.
[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toLocal8Bit().toStdString());
}

// Throws when the code page is unknown or not single-byte.
Tables buildTables(const QByteArray &name)
{
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        fail(QStringLiteral("Unknown code page \"%1\"").arg(QString::fromLatin1(name)));
    Tables built;
    built.name = name;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[8] = {};
        char *inPtr = &in;
        char *outPtr = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const size_t produced = sizeof out - outLeft;
        char16_t unit = static_cast<char16_t>(b);
        // An incomplete sequence means a byte can start a longer character: not single-byte.
        const bool incomplete = rc == static_cast<size_t>(-1) && errno == EINVAL;
        if (incomplete || (rc != static_cast<size_t>(-1) && produced != 2 && produced != 0)) {
            iconv_close(cd);
            fail(QStringLiteral("Code page \"%1\" is not a single-byte code page")
                     .arg(QString::fromLatin1(name)));
        }
        if (rc != static_cast<size_t>(-1) && produced == 2) {
            unit = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                         (static_cast<unsigned char>(out[1]) << 8));
        }
        built.toUnicode[b] = unit;
    }
    iconv_close(cd);
    // Keep the lowest byte for a character that several bytes decode to.
    for (int b = 255; b >= 0; --b)
        built.fromUnicode.insert(built.toUnicode[b], static_cast<char>(b));
    return built;
}

Tables &current()
{
    static Tables tables = [] {
        try {
            return buildTables("WINDOWS-1252");
        } catch (const std::runtime_error &) {
            // glibc always has it; the Latin-1 identity is the last resort.
            Tables t;
            t.name = "ISO-8859-1";
            for (int b = 0; b < 256; ++b) {
                t.toUnicode[b] = static_cast<char16_t>(b);
                t.fromUnicode.insert(static_cast<char16_t>(b), static_cast<char>(b));
            }
            return t;
        }
    }();
    return tables;
}

} // namespace

void setName(const QByteArray &iconvName)
{
    current() = buildTables(iconvName);
}

QByteArray name()
{
    return current().name;
}

QString toUnicode(QByteArrayView bytes)
{
    const Tables &t = current();
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes)
        *out++ = QChar(t.toUnicode[static_cast<unsigned char>(c)]);
    return text;
}

QByteArray fromUnicode(QStringView text)
{
    const Tables &t = current();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i; // one character, one question mark
            bytes.append('?');
            continue;
        }
        const auto it = t.fromUnicode.constFind(unit);
        bytes.append(it != t.fromUnicode.constEnd() ? it.value() : '?');
    }
    return bytes;
}

DecodedText decodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3), TextEncoding::Utf8};
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return {decoder(QByteArrayView(bytes).sliced(2)), TextEncoding::Utf16LE};
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        return {decoder(QByteArrayView(bytes).sliced(2)), TextEncoding::Utf16BE};
    }
    return {toUnicode(bytes), TextEncoding::Ansi};
}

QByteArray encodeText(QStringView text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Ansi:
        return fromUnicode(text);
    case TextEncoding::Utf8:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TextEncoding::Utf16LE: {
        QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        return encoder(text);
    }
    case TextEncoding::Utf16BE: {
        QStringEncoder encoder(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
        return encoder(text);
    }
    }
    return {};
}

} // namespace CodePage
