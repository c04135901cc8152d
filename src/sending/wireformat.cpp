/*
 * Encodes and decodes the byte formats of the submission and status exchanges. The encoders build
 * whole byte arrays for the caller to send. ReplyLineReader consumes incoming bytes and keeps a
 * partial line in m_buffer across feed calls. It hands out one decoded line per Ok and stays
 * failed after an over-long line until reset() clears it.
 */
#include "wireformat.h"

#include <QtEndian>

namespace Wire {

QByteArray EncodeTextLine(QStringView text)
{
    QByteArray bytes;
    // Room for one byte per UTF-16 code unit plus the CR LF.
    bytes.reserve(text.size() + 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A control character could end the line early or add one of its own.
        const bool printable = u >= 32 && u < 127;
        // A non-ASCII "é" (U+00E9) or a tab both become '?', so each code unit still yields
        // exactly one byte.
        bytes.append(printable ? static_cast<char>(u) : '?');
    }
    bytes.append("\r\n", 2);
    return bytes;
}

QByteArray EncodeInteger(qint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    // 258 becomes the bytes 00 00 01 02, and -1 becomes FF FF FF FF.
    qToBigEndian(value, bytes.data());
    return bytes;
}

qint32 DecodeInteger(QByteArrayView bytes)
{
    Q_ASSERT(bytes.size() >= 4);
    return qFromBigEndian<qint32>(bytes.data());
}

QByteArray EncodeBlockHeader(qint32 length)
{
    return EncodeInteger(length);
}

QString DecodeReplyLine(QByteArrayView bytes)
{
    // The text has exactly one QChar per input byte; every slot is filled by the loop below.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = u < 128 ? QChar(u) : QChar(QChar::ReplacementCharacter);
    }
    return text;
}

ReplyLineReader::Result ReplyLineReader::feed(char byte)
{
    if (m_bad)
        return Result::Bad;
    // The line end itself is never added to the buffer or the decoded line.
    if (byte == '\n') {
        if (m_buffer.endsWith('\r'))
            m_buffer.chop(1);
        // The size is checked again after the CR is chopped, since only the line's content counts
        // against the limit.
        if (m_buffer.size() > MaxReplyLineLength) {
            m_bad = true;
            m_buffer.clear();
            return Result::Bad;
        }
        // m_line is overwritten, so the previous line is lost once the next line completes.
        m_line = DecodeReplyLine(m_buffer);
        m_buffer.clear();
        return Result::Ok;
    }
    // A line of 16384 bytes followed by CR reaches 16385 buffered bytes and is still accepted; a
    // 16385th byte that is not CR fails at once.
    m_buffer.append(byte);
    // One byte over the limit may still be the CR of a line end; anything past that cannot.
    if (m_buffer.size() > MaxReplyLineLength + 1 ||
        (m_buffer.size() == MaxReplyLineLength + 1 && byte != '\r')) {
        m_bad = true;
        m_buffer.clear();
        return Result::Bad;
    }
    return Result::Incomplete;
}

ReplyLineReader::Result ReplyLineReader::feed(QByteArrayView bytes, qsizetype *consumed)
{
    qsizetype taken = 0;
    // An already failed reader takes no bytes and reports 0 consumed.
    Result result = m_bad ? Result::Bad : Result::Incomplete;
    // The loop stops right after a line end, so bytes of later lines stay with the caller.
    while (result == Result::Incomplete && taken < bytes.size())
        result = feed(bytes[taken++]);
    if (consumed)
        *consumed = taken;
    return result;
}

QString ReplyLineReader::errorString() const
{
    if (!m_bad)
        return QString();
    return QStringLiteral("The server's reply line is longer than %1 bytes.")
        .arg(MaxReplyLineLength);
}

void ReplyLineReader::reset()
{
    m_buffer.clear();
    m_line.clear();
    m_bad = false;
}

} // namespace Wire
