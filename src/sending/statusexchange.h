#pragma once

#include <QByteArray>
#include <QStringView>

// The status query, apart from any socket: the client sends the line "GET_STATUS" and the fax's
// correlation key as a line, the server answers with the fax's status code as a 32-bit
// big-endian integer, and the client closes. Nothing else is sent or read.
namespace StatusExchange {

QByteArray EncodeRequest(QStringView correlation);

// Collects the 4-byte answer from bytes fed one at a time. After Complete, code() holds the
// answer; bytes fed after it are ignored, since the client closes once it has the code.
class AnswerReader
{
public:
    enum class Result
    {
        Complete,
        Incomplete
    };

    Result feed(char byte);
    bool isComplete() const { return m_buffer.size() == AnswerSize; }
    qint32 code() const; // only when complete
    void reset() { m_buffer.clear(); }

private:
    static constexpr qsizetype AnswerSize = 4;
    QByteArray m_buffer;
};

} // namespace StatusExchange
