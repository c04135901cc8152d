#pragma once

#include "cabinet/jobdialogs.h"

class QWidget;
class CabinetLink;
class TFrmCVPage;
struct FaxToSend;

// The real dialogs of a print job's turn: the user settings dialog and the Send Fax dialog,
// with the credentials read as every part of the client reads them. The dialogs open over owner;
// the Send Fax dialog's "Cover Page" opens coverPage, which holds the choice the fax sends.
class SendFaxJobDialogs : public JobDialogs
{
public:
    SendFaxJobDialogs(QWidget *owner, CabinetLink &cabinet, TFrmCVPage &coverPage);

    void CheckCredentials(QObject *context, std::function<void(bool present)> done) override;
    void ShowSettingsDialog() override;
    void ShowSendFaxDialog(const TPrintJob &job) override;
    void ShowResendDialog(const QString &correlation) override;

private:
    void open(const FaxToSend &fax) const;

    QWidget *fOwner;
    CabinetLink &fCabinet;
    TFrmCVPage &fCoverPage;
};
