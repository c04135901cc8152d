#pragma once

#include <QString>

#include <functional>

class QObject;
class TPrintJob;

// What a print job's turn, or the cabinet's Resend, opens: the settings dialog when credentials
// are missing, then the Send Fax dialog. The cabinet calls it through this interface so its queue
// runs the same with the real dialogs and in tests. The dialogs know the window they open over.
class JobDialogs
{
public:
    virtual ~JobDialogs() = default;

    // Looks the stored user name and password up (the password may come from the system's
    // credential store, which answers later) and calls done with true when both are present.
    // done is not called when context is gone by then.
    virtual void checkCredentials(QObject *context, std::function<void(bool present)> done) = 0;
    // The user settings dialog, modal.
    virtual void showSettingsDialog() = 0;
    // The Send Fax dialog for the job's image and key, modal; it records what it sends.
    virtual void showSendFaxDialog(const TPrintJob &job) = 0;
    // The Send Fax dialog for a fax of the register, sent again under a new key, modal.
    virtual void showResendDialog(const QString &correlation) = 0;
};
