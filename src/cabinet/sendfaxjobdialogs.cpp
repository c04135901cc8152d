/*
 * Implements the print job's dialogs by building each one on the stack over the window that
 * m_owner returns at that moment and running it modally. Both send paths meet in open, which wires
 * the Send Fax dialog's cover page button to the shared cover page dialog. Credentials count as
 * present only when a username is stored and the password read for it is not empty.
 */
#include "sendfaxjobdialogs.h"

#include "cabinet/printjob.h"
#include "dialogs/frmcvpage.h"
#include "dialogs/frmsettings.h"
#include "sendfax/connectionchecktest.h"
#include "sendfax/frmsendfax.h"
#include "settings/usersettings.h"

#include <QTimer>

SendFaxJobDialogs::SendFaxJobDialogs(Owner owner, CabinetLink &cabinet, TFrmCVPage &coverPage)
    : m_owner(std::move(owner)), m_cabinet(cabinet), m_coverPage(coverPage)
{}

void SendFaxJobDialogs::checkCredentials(QObject *context, std::function<void(bool)> done)
{
    const UserSettings settings;
    if (settings.username().isEmpty()) {
        // The answer is posted through the event loop even when it is known at once, so done never
        // runs before checkCredentials returns, just as with the asynchronous password read.
        QTimer::singleShot(0, context, [done] { done(false); });
        return;
    }
    settings.readPassword(context,
                          [done](const PasswordRead &read) { done(!read.password.isEmpty()); });
}

void SendFaxJobDialogs::showSettingsDialog()
{
    // m_owner is called only as the dialog opens, since the owner window may be made after these
    // dialogs.
    TfrmSettings settings(m_owner(), &ConnectionCheckTest::make);
    settings.exec();
}

void SendFaxJobDialogs::open(const FaxToSend &fax) const
{
    TfrmSendFax::Collaborators collaborators;
    // Points at the shared cover page dialog, so the choice made there outlives this Send Fax
    // dialog.
    collaborators.coverPageDialog = [choice = &m_coverPage](QWidget *) { choice->exec(); };
    TfrmSendFax dialog(m_owner(), m_cabinet, m_coverPage, fax, std::move(collaborators));
    dialog.exec();
}

void SendFaxJobDialogs::showSendFaxDialog(const TPrintJob &job)
{
    open(FaxToSend::printJob(job.APFImageName, job.Correlation, job.ConversionError));
}

void SendFaxJobDialogs::showResendDialog(const QString &correlation)
{
    open(FaxToSend::resendOf(correlation));
}
