#pragma once

#include "cabinet/trayballoons.h"
#include "register/faxregister.h"

#include <QString>

// The title of the balloon that announces a fax the server took.
inline constexpr char16_t SentBalloonTitle[] =
    u"Your fax has been successfully sent to the Network for faxing:";

// Records one completed submission attempt: the row as given, in the register (the list follows
// it) and saved to its file in the background; and, when messagetext is not empty (the server
// took the fax), a balloon with SentBalloonTitle and messagetext. messagetext itself is not
// stored. A save that fails is the register's WriteFailed; the row stays in memory and listed,
// and the next successful save writes it.
//
// A register that is closed (it could not be opened) is opened again first, so a fax is
// recorded as soon as the register's folder has been put right. When it still cannot be opened,
// the fax is announced all the same and then the VelquinError is thrown.
void SaveFaxInfo(FaxRegister &faxData, TrayBalloons &tray, const FaxRecord &record,
                 const QString &messagetext);
