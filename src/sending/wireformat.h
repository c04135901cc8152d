#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The encodings of the submission and status exchanges, apart from any socket:
//  - a text line is one byte per UTF-16 code unit (printable ASCII, 32 to 126, as itself;
//    control characters and anything from 127 up as "?"), followed by CR LF;
//  - an integer is 32 bits, two's complement, most significant byte first;
//  - a block is an integer giving its length, then that many bytes;
//  - a reply line runs up to LF, a CR just before the LF is dropped, and bytes from 128 up
//    read as U+FFFD.
namespace Wire {

// Longest reply line accepted, without its line end.
inline constexpr qsizetype MaxReplyLineLength = 16384;
// A block's data goes to the socket in pieces of at most this many bytes.
inline constexpr qsizetype MaxPieceSize = 32768;

QByteArray EncodeTextLine(QStringView text);
QByteArray EncodeInteger(qint32 value);
// The first four bytes of bytes as a big-endian integer; bytes must hold at least four.
qint32 DecodeInteger(QByteArrayView bytes);
// The length prefix of a block of the given size.
QByteArray EncodeBlockHeader(qint32 length);
// The text of a reply line's bytes (line end already removed).
QString DecodeReplyLine(QByteArrayView bytes);

// Collects one reply line at a time from bytes fed one by one, like a parser that returns
// OK with the frame, Incomplete, or Bad. After Ok, line() holds the line until the next feed;
// after Bad the reader stays failed (hasError(), errorString()) until reset().
class ReplyLineReader
{
public:
    enum class Result
    {
        Ok,
        Incomplete,
        Bad
    };

    Result feed(char byte);
    // Feeds bytes until a line is complete or the reader fails; *consumed tells how many bytes
    // were taken, the rest belong to later lines.
    Result feed(QByteArrayView bytes, qsizetype *consumed);

    const QString &line() const { return m_line; }
    // Bytes of a line not yet complete.
    qsizetype pendingBytes() const { return m_buffer.size(); }
    bool hasError() const { return m_bad; }
    QString errorString() const;
    void reset();

private:
    QByteArray m_buffer;
    QString m_line;
    bool m_bad = false;
};

} // namespace Wire
