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

void TSendFaxJobDialogs::prepare(TfrmSendFax &dialog) const
{
    if (fCoverPageDialog)
        dialog.setCoverPageDialog([choice = fCoverPageDialog](QWidget *) { choice->exec(); });
    dialog.getSettingsFromIni();
}

void TSendFaxJobDialogs::ShowSendFaxDialog(const TPrintJob &job)
{
    TfrmSendFax dialog(fOwner, fCabinet, fCoverPage);
    prepare(dialog);
    dialog.APFImageName = job.APFImageName;
    dialog.Correlation = job.Correlation;
    dialog.ConversionError = job.ConversionError;
    dialog.exec();
}

void TSendFaxJobDialogs::ShowResendDialog(const QString &correlation)
{
    TfrmSendFax dialog(fOwner, fCabinet, fCoverPage);
    prepare(dialog);
    dialog.Correlation = correlation;
    dialog.IsResend = true;
    dialog.exec();
}
