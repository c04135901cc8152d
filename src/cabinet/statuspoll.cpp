#include "statuspoll.h"

#include "cabinet/trayballoons.h"
#include "common/faxrecord.h"
#include "sending/statusclient.h"

#include <algorithm>
#include <limits>
#include <utility>

StatusPoll::StatusPoll(FaxRegister &faxData, TrayBalloons &balloons, QString statusIniPath,
                       SettingsSource settings, QObject *parent)
    : StatusPoll(faxData, balloons, std::move(statusIniPath), std::move(settings), Clock::system(),
                 parent)
{}

StatusPoll::StatusPoll(FaxRegister &faxData, TrayBalloons &balloons, QString statusIniPath,
                       SettingsSource settings, Clock &clock, QObject *parent)
    : QObject(parent), fFaxData(faxData), fBalloons(balloons),
      fStatusIniPath(std::move(statusIniPath)), fSettingsSource(std::move(settings)),
      fClient(new StatusClient(clock, this))
{
    connect(fClient, &StatusClient::answered, this, &StatusPoll::store);
    // Every answer of the round meets the same disk: one message for them all.
    connect(&fFaxData, &FaxRegister::writeFailed, this, [this](const QString &message) {
        if (fRunning && fSaveFailure.isEmpty())
            fSaveFailure = message;
    });
    connect(fClient, &StatusClient::failed, this,
            [this](const QString &, bool hostUnavailable) { queryFailed(hostUnavailable); });
}

StatusPoll::~StatusPoll() = default;

bool StatusPoll::Start()
{
    if (fRunning)
        return false;
    fRunning = true;
    fPending.clear();
    fUnavailableHosts.clear();
    if (fFaxData.isOpen()) {
        // Only the open rows are ordered: the register holds years of settled ones. Oldest
        // first; rows without a time first and rows of the same time in stored order, as the
        // register orders them.
        std::vector<std::pair<qint64, const RegisterRow *>> open;
        for (const RegisterRow &row : fFaxData.rows()) {
            if (row.status() == FaxStatus::InProgress)
                open.emplace_back(row.submittedOrder(), &row);
        }
        std::stable_sort(open.begin(), open.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[time, row] : open)
            fPending.push_back({row->id, row->correlation()});
    }
    if (!fPending.empty()) {
        fSettings = fSettingsSource();
        fCaptions.emplace(fStatusIniPath);
    }
    QMetaObject::invokeMethod(this, &StatusPoll::next, Qt::QueuedConnection);
    return true;
}

const RegisterRow *StatusPoll::find(const Fax &fax, FaxRegister::RowId *id) const
{
    // The row keeps its id unless the register was opened anew meanwhile, which renumbers the
    // rows: then the key finds it, if it is still there.
    if (const RegisterRow *row = fFaxData.row(fax.id);
        row && row->hasCorrelation(fax.correlation.toUtf8())) {
        *id = fax.id;
        return row;
    }
    const std::optional<FaxRegister::RowId> found = fFaxData.findByCorrelation(fax.correlation);
    if (!found)
        return nullptr;
    *id = *found;
    return fFaxData.row(*found);
}

void StatusPoll::next()
{
    while (!fPending.empty()) {
        fAsking = std::move(fPending.front());
        fPending.pop_front();
        FaxRegister::RowId id = 0;
        const RegisterRow *row = find(*fAsking, &id);
        if (!row || row->status() != FaxStatus::InProgress)
            continue; // deleted or settled since the poll began
        QString server = row->serverIp();
        if (fUnavailableHosts.contains(server))
            continue; // stays open for the next round
        fAskingServer = std::move(server);
        fClient->query(fSettings, fAskingServer, fAsking->correlation);
        return;
    }
    end();
}

void StatusPoll::queryFailed(bool hostUnavailable)
{
    // The row stays open; the next round asks again.
    if (hostUnavailable)
        fUnavailableHosts.insert(fAskingServer);
    next();
}

void StatusPoll::store(qint32 code)
{
    FaxRegister::RowId id = 0;
    const RegisterRow *row = fAsking ? find(*fAsking, &id) : nullptr;
    if (row && row->status() == FaxStatus::InProgress && row->serverIp() == fAskingServer) {
        const QString recip = row->recip();
        fFaxData.setStatus(id, code);
        if (code != FaxStatus::InProgress)
            fBalloons.ShowTrayBalloon(
                QStringLiteral("Fax ") + fCaptions->forStatus(code).caption + u" to: ", recip);
    }
    next();
}

void StatusPoll::end()
{
    fAsking.reset();
    fAskingServer.clear();
    fUnavailableHosts.clear();
    fCaptions.reset();
    // The round's answers are saved in the background: it ends once they are on disk or have
    // failed, so that a failure is told with this round.
    if (fFaxData.isSaving()) {
        if (!fSettling)
            fSettling = connect(&fFaxData, &FaxRegister::savesSettled, this, &StatusPoll::end);
        return;
    }
    disconnect(std::exchange(fSettling, {}));
    // Still running while the message is up, so no other round starts and adds its own.
    if (const QString failure = std::exchange(fSaveFailure, QString()); !failure.isEmpty())
        Q_EMIT Failed(failure);
    fRunning = false;
    Q_EMIT Finished();
}
