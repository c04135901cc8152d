#include "sendfaxjobdialogs.h"

#include "cabinet/printjob.h"
#include "dialogs/frmsettings.h"
#include "sendfax/frmsendfax.h"
#include "settings/usersettings.h"

#include <QTimer>

TSendFaxJobDialogs::TSendFaxJobDialogs(QWidget *owner, TCabinetLink &cabinet,
                                       TCoverPageState &coverPage)
    : fOwner(owner), fCabinet(cabinet), fCoverPage(coverPage)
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

void TSendFaxJobDialogs::ShowSendFaxDialog(const TPrintJob &job)
{
    TfrmSendFax dialog(fOwner, fCabinet, fCoverPage);
    dialog.getSettingsFromIni();
    dialog.APFImageName = job.APFImageName;
    dialog.Correlation = job.Correlation;
    dialog.ConversionError = job.ConversionError;
    dialog.exec();
}
