#pragma once

#include "common/faxrecord.h"

#include <QString>

#include <optional>

// What the Send Fax dialog needs of the cabinet, which owns it: recording a submission, reading
// back the row of a fax that is sent again, and hiding the cabinet window while a fax is sent.
// The cabinet implements it; the dialog never sees the cabinet's class.
class CabinetLink
{
public:
    virtual ~CabinetLink() = default;

    // Records the row, stamped with the time it is recorded (record.submitted is not read).
    // messagetext, when not empty, is announced in a balloon and not stored.
    virtual void saveFaxInfo(const FaxRecord &record, const QString &messagetext) = 0;
    virtual std::optional<FaxRecord> findFax(const QString &correlation) = 0;
    virtual void hideCabinet() = 0;
};
