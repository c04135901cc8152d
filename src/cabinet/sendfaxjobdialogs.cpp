#include "sendfaxjobdialogs.h"

#include "cabinet/printjob.h"
#include "dialogs/frmsettings.h"
#include "settings/usersettings.h"
#include "sendfax/frmsendfax.h"

#include <QTimer>

TSendFaxJobDialogs::TSendFaxJobDialogs(TCabinetLink &cabinet, TCoverPageState &coverPage)
    : fCabinet(cabinet), fCoverPage(coverPage)
{
}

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

void TSendFaxJobDialogs::ShowSettingsDialog(QWidget *owner)
{
    TfrmSettings settings(owner);
    settings.exec();
}

void TSendFaxJobDialogs::ShowSendFaxDialog(QWidget *owner, const TPrintJob &job)
{
    TfrmSendFax dialog(owner, fCabinet, fCoverPage);
    dialog.getSettingsFromIni();
    dialog.APFImageName = job.APFImageName;
    dialog.Correlation = job.Correlation;
    dialog.ConversionError = job.ConversionError;
    dialog.exec();
}
