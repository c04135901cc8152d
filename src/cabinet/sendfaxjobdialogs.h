#pragma once

#include "cabinet/jobdialogs.h"

class QWidget;
class TCabinetLink;
class TFrmCVPage;
struct FaxToSend;
struct TCoverPageState;

// The real dialogs of a print job's turn: the user settings dialog and the Send Fax dialog,
// with the credentials read as every part of the client reads them. The dialogs open over owner;
// the Send Fax dialog's "Cover Page" opens coverPageDialog, which works on coverPage.
class TSendFaxJobDialogs : public TJobDialogs
{
public:
    TSendFaxJobDialogs(QWidget *owner, TCabinetLink &cabinet, TCoverPageState &coverPage,
                       TFrmCVPage *coverPageDialog);

    void CheckCredentials(QObject *context, std::function<void(bool present)> done) override;
    void ShowSettingsDialog() override;
    void ShowSendFaxDialog(const TPrintJob &job) override;
    void ShowResendDialog(const QString &correlation) override;

private:
    void open(const FaxToSend &fax) const;

    QWidget *fOwner;
    TCabinetLink &fCabinet;
    TCoverPageState &fCoverPage;
    TFrmCVPage *fCoverPageDialog;
};
