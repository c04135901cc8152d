#pragma once

#include <QString>

#include <optional>

// What the Send Fax dialog needs of the cabinet, which owns it: recording a submission, reading
// back the row of a fax that is sent again, and hiding the cabinet window while a fax is sent.
// The cabinet implements it; the dialog never sees the cabinet's class.
struct TFaxRow
{
    QString recip;
    QString subject;
    int cptype = 0;
};

class TCabinetLink
{
public:
    virtual ~TCabinetLink() = default;

    virtual void saveFaxInfo(const QString &recip, const QString &subject, int status,
                             const QString &correlation, const QString &serverip, int cptype,
                             int drivertype, const QString &messagetext) = 0;
    virtual std::optional<TFaxRow> FindFax(const QString &correlation) = 0;
    virtual void HideCabinet() = 0;
};
