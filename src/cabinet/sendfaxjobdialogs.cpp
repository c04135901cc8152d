#include "sendfaxjobdialogs.h"

#include "cabinet/printjob.h"
#include "dialogs/frmcvpage.h"
#include "dialogs/frmsettings.h"
#include "sendfax/connectionchecktest.h"
#include "sendfax/frmsendfax.h"
#include "settings/usersettings.h"

#include <QTimer>

SendFaxJobDialogs::SendFaxJobDialogs(QWidget *owner, CabinetLink &cabinet,
                                     CoverPageState &coverPage, TFrmCVPage *coverPageDialog)
    : fOwner(owner), fCabinet(cabinet), fCoverPage(coverPage), fCoverPageDialog(coverPageDialog)
{}

void SendFaxJobDialogs::CheckCredentials(QObject *context, std::function<void(bool)> done)
{
    const UserSettings settings;
    if (settings.Username().isEmpty()) {
        QTimer::singleShot(0, context, [done] { done(false); });
        return;
    }
    settings.ReadPassword(context,
                          [done](const PasswordRead &read) { done(!read.Password.isEmpty()); });
}

void SendFaxJobDialogs::ShowSettingsDialog()
{
    TfrmSettings settings(fOwner, &ConnectionCheckTest::Make);
    settings.exec();
}

void SendFaxJobDialogs::open(const FaxToSend &fax) const
{
    TfrmSendFax::Collaborators collaborators;
    if (fCoverPageDialog)
        collaborators.coverPageDialog = [choice = fCoverPageDialog](QWidget *) { choice->exec(); };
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
