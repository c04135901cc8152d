#pragma once

#include "cabinet/jobdialogs.h"

class TCabinetLink;
struct TCoverPageState;

// The real dialogs of a print job's turn: the user settings dialog and the Send Fax dialog,
// with the credentials read as every part of the client reads them.
class TSendFaxJobDialogs : public TJobDialogs
{
public:
    TSendFaxJobDialogs(TCabinetLink &cabinet, TCoverPageState &coverPage);

    void CheckCredentials(QObject *context, std::function<void(bool present)> done) override;
    void ShowSettingsDialog(QWidget *owner) override;
    void ShowSendFaxDialog(QWidget *owner, const TPrintJob &job) override;

private:
    TCabinetLink &fCabinet;
    TCoverPageState &fCoverPage;
};
