#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>

// One row of the sent-fax register: what the client remembers of one submission attempt.
struct FaxRecord
{
    QString recip;       // "number@name", or "<count>-Numbers@Broadcast"
    QDateTime submitted; // local date and time the row was recorded, with its UTC offset
    QString subject;
    qint32 status = 0;   // see FaxStatus
    QString correlation; // normally 32 hexadecimal digits; never trusted as a path part
    QString serverip;    // host that took the submission; empty when none was reached
    qint32 cptype = 0;   // cover page: 0 none, 1 General, 2 Urgent, 3 Confidential
    qint32 driver = 0;

    friend bool operator==(const FaxRecord &, const FaxRecord &) = default;
};

// The status codes the client writes itself; any other value came from the server.
namespace FaxStatus {
inline constexpr qint32 NoServer = 555;
inline constexpr qint32 InProgress = 1888; // taken by the server, no final status recorded
inline constexpr qint32 Broadcast = 7373;
inline constexpr qint32 CredentialsRefused = 9999;
} // namespace FaxStatus

enum class FieldType
{
    String,
    DateTime,
    Int32
};

struct FieldDef
{
    QStringView name;
    FieldType type;
    int size; // characters of a String field; 0 for the others
};

// The register's fields, in their order. Strings are 8-bit text of the ANSI code page.
inline constexpr std::array<FieldDef, 8> RegisterFields = {{
    {u"recip", FieldType::String, 255},
    {u"submitted", FieldType::DateTime, 0},
    {u"subject", FieldType::String, 30},
    {u"status", FieldType::Int32, 0},
    {u"correlation", FieldType::String, 100},
    {u"serverip", FieldType::String, 40},
    {u"cptype", FieldType::Int32, 0},
    {u"driver", FieldType::Int32, 0},
}};

// A value made fit for an 8-bit string field: characters the ANSI code page cannot hold become
// '?', as do control characters other than tab, line feed and carriage return (a register file
// cannot carry them), and the text is cut at the field's size. Never refuses a value.
QString fitToStringField(QStringView value, int size);

// The record made fit for the register: every string field as above; "submitted" kept with
// its UTC offset, or none when it is invalid or outside the years 1 to 9999.
FaxRecord fitToFields(FaxRecord record);
