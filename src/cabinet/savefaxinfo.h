#pragma once

#include "cabinet/faxlistmodel.h"
#include "cabinet/faxregister.h"
#include "cabinet/trayballoons.h"

#include <QString>

// The title of the balloon that announces a fax the server took.
inline constexpr char16_t SentBalloonTitle[] =
    u"Your fax has been successfully sent to the Network for faxing:";

// Records one completed submission attempt: the row as given, saved to the register file at
// once; the list rebuilt; and, when messagetext is not empty (the server took the fax), a balloon
// with SentBalloonTitle and messagetext. messagetext itself is not stored.
//
// Returns false, recording nothing and showing nothing, when the register is closed. When the
// file cannot be written, the row is still kept in memory, listed and announced, and then the
// VelquinError is thrown; the next successful save writes the row.
bool SaveFaxInfo(TFaxRegister &faxData, TFaxListModel &faxList, ITrayBalloons &tray,
                 const FaxRecord &record, const QString &messagetext);
