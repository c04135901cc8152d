#pragma once

#include "cabinet/cabinetcore.h"
#include "cabinet/jobdialogs.h"
#include "cabinet/printjob.h"
#include "common/velquinerror.h"

#include <QList>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

// The dialogs of a job's turn and of a resend, answered by the test: the credentials are there
// unless the test says otherwise, and each Send Fax dialog is recorded instead of shown.
class FakeJobDialogs : public JobDialogs
{
public:
    void checkCredentials(QObject *context, std::function<void(bool)> done) override
    {
        ++credentialChecks;
        // The real store answers from the event loop, never at once.
        QTimer::singleShot(0, context, [this, done] { done(credentials); });
    }
    void showSettingsDialog() override
    {
        ++settingsShown;
        credentials = settingsGiveCredentials;
    }
    void showSendFaxDialog(const TPrintJob &job) override
    {
        if (whileOpen)
            whileOpen();
        if (job.DocName == failingDocument)
            throw VelquinError(QStringLiteral("The dialog of %1 failed").arg(job.DocName));
        sent.append(job);
    }
    void showResendDialog(const QString &correlation) override
    {
        if (whileOpen)
            whileOpen();
        resent.append(correlation);
    }

    // Runs as each Send Fax dialog opens, to look at the cabinet meanwhile.
    std::function<void()> whileOpen;
    // The job of this document fails as its dialog opens.
    QString failingDocument;
    bool credentials = true;
    bool settingsGiveCredentials = false;
    int credentialChecks = 0;
    int settingsShown = 0;
    QList<TPrintJob> sent;
    QStringList resent;
};

// The cabinet's dialogs factory handing in a FakeJobDialogs, which made then points at.
inline CabinetCore::JobDialogsFactory fakeJobDialogs(FakeJobDialogs *&made)
{
    return [&made](CabinetLink &) {
        auto dialogs = std::make_unique<FakeJobDialogs>();
        made = dialogs.get();
        return dialogs;
    };
}
