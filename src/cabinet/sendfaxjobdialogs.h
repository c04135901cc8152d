#pragma once

#include "cabinet/jobdialogs.h"

#include <functional>

class QWidget;
class CabinetLink;
class TFrmCVPage;
struct FaxToSend;

// The real dialogs of a print job's turn: the user settings dialog and the Send Fax dialog,
// with the credentials read as every part of the client reads them. The dialogs open over the
// window owner gives as they open (the cabinet window, which is made after the cabinet core that
// holds these dialogs); the Send Fax dialog's "Cover Page" opens coverPage, which holds the choice
// the fax sends.
class SendFaxJobDialogs : public JobDialogs
{
public:
    using Owner = std::function<QWidget *()>;

    SendFaxJobDialogs(Owner owner, CabinetLink &cabinet, TFrmCVPage &coverPage);

    void checkCredentials(QObject *context, std::function<void(bool present)> done) override;
    void showSettingsDialog() override;
    void showSendFaxDialog(const TPrintJob &job) override;
    void showResendDialog(const QString &correlation) override;

private:
    void open(const FaxToSend &fax) const;

    Owner m_owner;
    CabinetLink &m_cabinet;
    TFrmCVPage &m_coverPage;
};
