#pragma once

#include "common/faxrecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <limits>
#include <vector>

// A field that a register file defines and this client does not know (written by a later
// version). It is kept, with every row's value for it, so that saving loses nothing.
struct ExtraField
{
    QString name;
    QString type; // as the file gives it; empty when absent
    QString size; // as the file gives it; empty when absent

    friend bool operator==(const ExtraField &, const ExtraField &) = default;
};

// One row as the register holds it in memory. Years of faxes are held at once, so a row is
// compact: its texts share one UTF-8 block (the correlation key first, then the recipient, the
// subject, the server and any values of unknown fields, each ended by a zero byte, which no
// register value can hold), its date is the moment and its offset, not a QDateTime. Copies share
// the block, so copying the rows for a background save costs little.
class RegisterRow
{
public:
    RegisterRow() = default;
    // extra: one value per unknown field, in their order; none when the row holds no room for
    // them.
    explicit RegisterRow(const FaxRecord &record, const QStringList &extra = {});

    FaxRecord record() const;
    QString recip() const { return text(RecipText); }
    QString subject() const { return text(SubjectText); }
    QString correlation() const { return text(CorrelationText); }
    QString serverIp() const { return text(ServerText); }
    QDateTime submitted() const;
    // "submitted" in milliseconds since the epoch, for ordering; the lowest value for none.
    qint64 submittedOrder() const
    {
        return m_offsetSeconds == NoDate ? std::numeric_limits<qint64>::min() : m_submittedMs;
    }
    qint32 status() const { return m_status; }
    void setStatus(qint32 status) { m_status = status; }
    qint32 coverPage() const { return m_coverPage; }
    qint32 driver() const { return m_driver; }

    // Whether the row's correlation key is this one, given in UTF-8.
    bool hasCorrelation(QByteArrayView utf8) const;
    // The values of the unknown fields; empty when the row holds no room for them.
    QStringList extra() const;
    qsizetype extraCount() const;

    quint64 id = 0; // the row's identity while the register is open; not stored

private:
    friend class RegisterRowBuilder;
    enum Text
    {
        CorrelationText,
        RecipText,
        SubjectText,
        ServerText,
        KnownTexts
    };
    static constexpr qint32 NoDate = std::numeric_limits<qint32>::min();

    QString text(int index) const;

    QByteArray m_texts;
    qint64 m_submittedMs = 0;
    qint32 m_offsetSeconds = NoDate;
    qint32 m_status = 0;
    qint32 m_coverPage = 0;
    qint32 m_driver = 0;
};

struct RegisterData
{
    std::vector<ExtraField> extraFields;
    std::vector<RegisterRow> rows;
};

// The rows ordered by "submitted", oldest first; rows of the same time (and rows without one,
// which come first) in their given order.
std::vector<const RegisterRow *> orderedBySubmitted(const std::vector<RegisterRow> &rows);

// The register's file: field definitions once, then the rows, each value in the position of
// its field definition. docs/register-format.md describes it.
namespace RegisterXml {

inline constexpr int Version = 1;

// The most fields of a later version a file may define beyond the client's eight. A later
// version adds a few fields at a time, so this leaves room for many versions; a file that
// defines more is not one of ours and is read as damaged. Each row keeps a value for each
// such field, so the bound is what keeps a row's memory bounded whatever the file says.
inline constexpr int MaxExtraFields = 64;

struct ReadResult
{
    RegisterData data;
    QString error; // empty when the file was read; otherwise what is wrong and where
};

// Strict: anything that is not a whole register of this version (cut short, a known field
// missing or of another type, more than MaxExtraFields unknown fields, a value that does not
// fit its type, a row with too few or too many values) is an error, and no rows are returned.
// A row that gives no value for the unknown fields holds no room for them.
[[nodiscard]] ReadResult read(const QByteArray &xml);
// The same from a device open for reading, which is read to its end.
[[nodiscard]] ReadResult read(QIODevice &xml);

// The whole register. False when the device failed or the text could not be written.
[[nodiscard]] bool write(QIODevice &device, const RegisterData &data);

// A date and time as the file holds it: "2024-05-01T10:05:00.000+02:00", or empty for none.
inline constexpr int DateTimeLength = 29;
QString fileDateTimeText(const QDateTime &dateTime);

// The value of such a text, or of any ISO 8601 date and time (one without an offset is this
// machine's local time); invalid when the text is not one.
QDateTime parseDateTime(QStringView text);

} // namespace RegisterXml
