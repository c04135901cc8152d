#pragma once

#include "cabinet/jobdialogs.h"

class QWidget;
class TCabinetLink;
struct TCoverPageState;

// The real dialogs of a print job's turn: the user settings dialog and the Send Fax dialog,
// with the credentials read as every part of the client reads them. The dialogs open over owner.
class TSendFaxJobDialogs : public TJobDialogs
{
public:
    TSendFaxJobDialogs(QWidget *owner, TCabinetLink &cabinet, TCoverPageState &coverPage);

    void CheckCredentials(QObject *context, std::function<void(bool present)> done) override;
    void ShowSettingsDialog() override;
    void ShowSendFaxDialog(const TPrintJob &job) override;

private:
    QWidget *fOwner;
    TCabinetLink &fCabinet;
    TCoverPageState &fCoverPage;
};
