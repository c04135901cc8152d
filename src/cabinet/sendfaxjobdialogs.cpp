#include "sendfaxjobdialogs.h"

#include "cabinet/printjob.h"
#include "dialogs/frmcvpage.h"
#include "dialogs/frmsettings.h"
#include "sendfax/frmsendfax.h"
#include "settings/usersettings.h"

#include <QTimer>

TSendFaxJobDialogs::TSendFaxJobDialogs(QWidget *owner, TCabinetLink &cabinet,
                                       TCoverPageState &coverPage, TFrmCVPage *coverPageDialog)
    : fOwner(owner), fCabinet(cabinet), fCoverPage(coverPage), fCoverPageDialog(coverPageDialog)
{}

void TSendFaxJobDialogs::CheckCredentials(QObject *context, std::function<void(bool)> done)
{
    const TUserSettings settings;
    if (settings.Username().isEmpty()) {
        QTimer::singleShot(0, context, [done] { done(false); });
        return;
    }
    settings.ReadPassword(context,
                          [done](const TPasswordRead &read) { done(!read.Password.isEmpty()); });
}

void TSendFaxJobDialogs::ShowSettingsDialog()
{
    TfrmSettings settings(fOwner);
    settings.exec();
}

void TSendFaxJobDialogs::open(const FaxToSend &fax) const
{
    TfrmSendFax::Collaborators collaborators;
    if (fCoverPageDialog)
        collaborators.coverPageDialog = [choice = fCoverPageDialog](QWidget *) { choice->exec(); };
    TfrmSendFax dialog(fOwner, fCabinet, fCoverPage, fax, std::move(collaborators));
    dialog.exec();
}

void TSendFaxJobDialogs::ShowSendFaxDialog(const TPrintJob &job)
{
    open(FaxToSend::printJob(job.APFImageName, job.Correlation, job.ConversionError));
}

void TSendFaxJobDialogs::ShowResendDialog(const QString &correlation)
{
    open(FaxToSend::resendOf(correlation));
}
