#include "sendfaxjobdialogs.h"

#include "cabinet/printjob.h"
#include "dialogs/frmcvpage.h"
#include "dialogs/frmsettings.h"
#include "sendfax/connectionchecktest.h"
#include "sendfax/frmsendfax.h"
#include "settings/usersettings.h"

#include <QTimer>

SendFaxJobDialogs::SendFaxJobDialogs(QWidget *owner, CabinetLink &cabinet, TFrmCVPage &coverPage)
    : fOwner(owner), fCabinet(cabinet), fCoverPage(coverPage)
{}

void SendFaxJobDialogs::CheckCredentials(QObject *context, std::function<void(bool)> done)
{
    const UserSettings settings;
    if (settings.username().isEmpty()) {
        QTimer::singleShot(0, context, [done] { done(false); });
        return;
    }
    settings.readPassword(context,
                          [done](const PasswordRead &read) { done(!read.password.isEmpty()); });
}

void SendFaxJobDialogs::ShowSettingsDialog()
{
    TfrmSettings settings(fOwner, &ConnectionCheckTest::make);
    settings.exec();
}

void SendFaxJobDialogs::open(const FaxToSend &fax) const
{
    TfrmSendFax::Collaborators collaborators;
    collaborators.coverPageDialog = [choice = &fCoverPage](QWidget *) { choice->exec(); };
    TfrmSendFax dialog(fOwner, fCabinet, fCoverPage, fax, std::move(collaborators));
    dialog.exec();
}

void SendFaxJobDialogs::ShowSendFaxDialog(const TPrintJob &job)
{
    open(FaxToSend::printJob(job.APFImageName, job.Correlation, job.ConversionError));
}

void SendFaxJobDialogs::ShowResendDialog(const QString &correlation)
{
    open(FaxToSend::resendOf(correlation));
}
