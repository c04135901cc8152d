#include "contactformats.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Windows-1252 where it differs from Latin-1; the five bytes it leaves undefined keep their
// own code point.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The line numbers a note names; a file of thousands of stray lines needs no list of them all.
constexpr qsizetype MaxListedLines = 10;

QString lineList(const QList<qsizetype> &lines)
{
    QStringList numbers;
    for (qsizetype i = 0; i < std::min(lines.size(), MaxListedLines); ++i)
        numbers.append(QString::number(lines[i]));
    QString list = numbers.join(QStringLiteral(", "));
    if (lines.size() > MaxListedLines)
        list += QStringLiteral(" and %1 more").arg(lines.size() - MaxListedLines);
    return list;
}

// UTF-16 or UTF-32 by the byte-order mark, or else by where the zero bytes of an ASCII first
// character stand; how many bytes the mark takes.
std::optional<std::pair<QStringDecoder::Encoding, qsizetype>> wideEncodingOf(QByteArrayView b)
{
    using E = QStringDecoder::Encoding;
    if (b.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)))
        return std::pair(E::Utf32LE, 4);
    if (b.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
        return std::pair(E::Utf32BE, 4);
    if (b.startsWith("\xFF\xFE"))
        return std::pair(E::Utf16LE, 2);
    if (b.startsWith("\xFE\xFF"))
        return std::pair(E::Utf16BE, 2);
    if (b.size() < 4)
        return std::nullopt;
    const auto zero = [&b](qsizetype i) { return b[i] == 0; };
    if (!zero(0) && zero(1) && zero(2) && zero(3))
        return std::pair(E::Utf32LE, 0);
    if (zero(0) && zero(1) && zero(2) && !zero(3))
        return std::pair(E::Utf32BE, 0);
    if (!zero(0) && zero(1) && !zero(2) && zero(3))
        return std::pair(E::Utf16LE, 0);
    if (zero(0) && !zero(1) && zero(2) && !zero(3))
        return std::pair(E::Utf16BE, 0);
    return std::nullopt;
}

void replaceLoneSurrogates(QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
}

QString encodingName(QStringDecoder::Encoding encoding)
{
    using E = QStringDecoder::Encoding;
    return encoding == E::Utf32LE || encoding == E::Utf32BE ? QStringLiteral("UTF-32")
                                                            : QStringLiteral("UTF-16");
}

} // namespace

ForeignText DecodeForeignFile(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    // After UTF-8's mark a line that is not UTF-8 is always noted: the file said it would be.
    const bool utf8Mark = view.startsWith("\xEF\xBB\xBF");
    if (utf8Mark) {
        view = view.sliced(3);
    } else if (const auto wide = wideEncodingOf(view)) {
        QStringDecoder decoder(wide->first, QStringDecoder::Flag::Stateless);
        ForeignText decoded{decoder(view.sliced(wide->second)), {}};
        // Qt's decoder passes a lone surrogate on as it is; UTF-8 has no form for one.
        const bool damaged = decoder.hasError() || !decoded.text.isValidUtf16();
        if (!decoded.text.isValidUtf16())
            replaceLoneSurrogates(decoded.text);
        if (damaged)
            decoded.notes.append(QStringLiteral("The file is %1 with damaged characters, which "
                                                "were read as \"\uFFFD\".")
                                     .arg(encodingName(wide->first)));
        return decoded;
    }
    QStringDecoder whole(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    if (QString text = whole(view); !whole.hasError())
        return {text, {}};

    // Line by line: a line feed is never part of a UTF-8 character.
    QString text;
    text.reserve(view.size());
    QList<qsizetype> notUtf8;
    QList<qsizetype> utf8;
    qsizetype number = 1;
    for (qsizetype at = 0; at < view.size(); ++number) {
        const qsizetype feed = view.indexOf('\n', at);
        const qsizetype end = feed < 0 ? view.size() : feed + 1;
        const QByteArrayView line = view.sliced(at, end - at);
        at = end;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(line);
        if (decoder.hasError()) {
            notUtf8.append(number);
            text += DecodeWindows1252(line);
        } else {
            if (decoded.size() != line.size())
                utf8.append(number);
            text += decoded;
        }
    }
    // A file with no UTF-8 beyond ASCII is simply Windows-1252, as older programs write it.
    if (utf8.isEmpty() && !utf8Mark)
        return {text, {}};
    const bool mostlyUtf8 = utf8Mark || utf8.size() >= notUtf8.size();
    const QList<qsizetype> &fewer = mostlyUtf8 ? notUtf8 : utf8;
    const QString note =
        mostlyUtf8 ? QStringLiteral("The file is UTF-8 but for %1 line(s), which were read as "
                                    "Windows-1252: line %2.")
                   : QStringLiteral("The file is Windows-1252 but for %1 line(s), which were read "
                                    "as UTF-8: line %2.");
    return {text, {note.arg(fewer.size()).arg(lineList(fewer))}};
}

QString DecodeForeignText(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(view.sliced(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(view);
    return utf8.hasError() ? DecodeWindows1252(view) : text;
}

QString DecodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(byte >= 0x80 && byte < 0xA0 ? Windows1252High[byte - 0x80] : byte);
    }
    return text;
}
