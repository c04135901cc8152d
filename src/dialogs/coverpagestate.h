#pragma once

#include <QStringList>

// The cover page decision shared by every Send Fax dialog and the cabinet for the whole run:
// whether a cover page goes out and which kind (0 none, 1 General, 2 Urgent, 3 Confidential),
// and the note lines printed on it. A resend restores it from the fax's row.
struct CoverPageState
{
    // The confirmed choice, which the submission and the cover page read.
    int iWithCoverPage = 0;
    // The item the choice dialog shows, -1 for none; it becomes the choice on "OK".
    int SelectedIndex = 0;
    QStringList sCVPageNote;
};
