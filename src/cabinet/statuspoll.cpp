#include "statuspoll.h"

#include "cabinet/trayballoons.h"
#include "common/faxrecord.h"
#include "register/faxregister.h"
#include "register/statuscaptions.h"
#include "sending/statusclient.h"

#include <utility>

StatusPoll::StatusPoll(FaxRegister &faxData, TrayBalloons &balloons, QString statusIniPath,
                       SettingsSource settings, QObject *parent)
    : QObject(parent), fFaxData(faxData), fBalloons(balloons),
      fStatusIniPath(std::move(statusIniPath)), fSettingsSource(std::move(settings)),
      fClient(new StatusClient(this))
{
    connect(fClient, &StatusClient::answered, this, &StatusPoll::store);
    // A failed query leaves its row open; the next poll asks again.
    connect(fClient, &StatusClient::failed, this, [this] { next(); });
    // Every answer of the round meets the same disk: one message for them all.
    connect(&fFaxData, &FaxRegister::WriteFailed, this, [this](const QString &message) {
        if (fRunning && fSaveFailure.isEmpty())
            fSaveFailure = message;
    });
}

StatusPoll::~StatusPoll() = default;

void StatusPoll::setTimeouts(int connectMs, int answerMs)
{
    fClient->setTimeouts(connectMs, answerMs);
}

bool StatusPoll::Start()
{
    if (fRunning)
        return false;
    fRunning = true;
    fPending.clear();
    if (fFaxData.IsOpen() && fFaxData.HasFaxesInProgress()) {
        fSettings = fSettingsSource();
        for (const RegisterRow *row : fFaxData.OrderedBySubmitted()) {
            if (row->Status() == FaxStatus::InProgress)
                fPending.append(row->Correlation());
        }
    }
    QMetaObject::invokeMethod(this, &StatusPoll::next, Qt::QueuedConnection);
    return true;
}

void StatusPoll::next()
{
    while (!fPending.isEmpty()) {
        fAsking = fPending.takeFirst();
        const std::optional<FaxRegister::RowId> id = fFaxData.FindByCorrelation(fAsking);
        const RegisterRow *row = id ? fFaxData.Row(*id) : nullptr;
        if (!row || row->Status() != FaxStatus::InProgress)
            continue; // deleted or settled since the poll began
        fAskingServer = row->ServerIp();
        fClient->query(fSettings, fAskingServer, fAsking);
        return;
    }
    end();
}

void StatusPoll::store(qint32 code)
{
    const std::optional<FaxRegister::RowId> id = fFaxData.FindByCorrelation(fAsking);
    const RegisterRow *row = id ? fFaxData.Row(*id) : nullptr;
    if (row && row->Status() == FaxStatus::InProgress && row->ServerIp() == fAskingServer) {
        const QString recip = row->Recip();
        fFaxData.SetStatus(*id, code);
        if (code != FaxStatus::InProgress)
            fBalloons.ShowTrayBalloon(
                QStringLiteral("Fax ") + GetStatusCaption(code, fStatusIniPath) + u" to: ", recip);
    }
    next();
}

void StatusPoll::end()
{
    fAsking.clear();
    fAskingServer.clear();
    // The round's answers are saved in the background: it ends once they are on disk or have
    // failed, so that a failure is told with this round.
    if (fFaxData.IsSaving()) {
        if (!fSettling)
            fSettling = connect(&fFaxData, &FaxRegister::SavesSettled, this, &StatusPoll::end);
        return;
    }
    disconnect(std::exchange(fSettling, {}));
    // Still running while the message is up, so no other round starts and adds its own.
    if (const QString failure = std::exchange(fSaveFailure, QString()); !failure.isEmpty())
        Q_EMIT Failed(failure);
    fRunning = false;
    Q_EMIT Finished();
}
