#pragma once

#include "common/faxrecord.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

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

struct RegisterRow
{
    FaxRecord record;
    QStringList extra; // one value per extra field, in their order
    quint64 id = 0;    // the row's identity while the register is open; not stored
};

struct RegisterData
{
    std::vector<ExtraField> extraFields;
    std::vector<RegisterRow> rows;
};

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
[[nodiscard]] ReadResult Read(const QByteArray &xml);

// The whole register. False when the device failed or the text could not be written.
[[nodiscard]] bool Write(QIODevice &device, const RegisterData &data);

// A date and time as the file holds it: "2024-05-01T10:05:00.000+02:00", or empty for none.
inline constexpr int DateTimeLength = 29;
QString FileDateTimeText(const QDateTime &dateTime);

// The value of such a text, or of any ISO 8601 date and time (one without an offset is this
// machine's local time); invalid when the text is not one.
QDateTime ParseDateTime(QStringView text);

} // namespace RegisterXml
