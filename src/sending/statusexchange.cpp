/*
 * Builds the status query's two request lines and gathers the server's four-byte answer, decoding
 * it into the status code once every byte has arrived.
 */
#include "statusexchange.h"

#include "sending/wireformat.h"

namespace StatusExchange {

QByteArray EncodeRequest(QStringView correlation)
{
    return Wire::EncodeTextLine(u"GET_STATUS") + Wire::EncodeTextLine(correlation);
}

AnswerReader::Result AnswerReader::feed(char byte)
{
    if (!isComplete())
        m_buffer.append(byte);
    return isComplete() ? Result::Complete : Result::Incomplete;
}

qint32 AnswerReader::code() const
{
    Q_ASSERT(isComplete());
    return Wire::DecodeInteger(m_buffer);
}

} // namespace StatusExchange
