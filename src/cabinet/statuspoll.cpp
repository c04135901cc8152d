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
    : QObject(parent), m_faxData(faxData), m_balloons(balloons),
      m_statusIniPath(std::move(statusIniPath)), m_settingsSource(std::move(settings)),
      m_client(new StatusClient(clock, this))
{
    connect(m_client, &StatusClient::answered, this, &StatusPoll::store);
    // Every answer of the round meets the same disk: one message for them all.
    connect(&m_faxData, &FaxRegister::writeFailed, this, [this](const QString &message) {
        if (m_running && m_saveFailure.isEmpty())
            m_saveFailure = message;
    });
    connect(m_client, &StatusClient::failed, this,
            [this](const QString &, bool hostUnavailable) { queryFailed(hostUnavailable); });
}

StatusPoll::~StatusPoll() = default;

bool StatusPoll::start()
{
    if (m_running)
        return false;
    m_running = true;
    m_pending.clear();
    m_unavailableHosts.clear();
    if (m_faxData.isOpen()) {
        // Only the open rows are ordered: the register holds years of settled ones. Oldest
        // first; rows without a time first and rows of the same time in stored order, as the
        // register orders them.
        std::vector<std::pair<qint64, const RegisterRow *>> open;
        for (const RegisterRow &row : m_faxData.rows()) {
            if (row.status() == FaxStatus::InProgress)
                open.emplace_back(row.submittedOrder(), &row);
        }
        std::stable_sort(open.begin(), open.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[time, row] : open)
            m_pending.push_back({row->id, row->correlation()});
    }
    if (!m_pending.empty()) {
        m_settings = m_settingsSource();
        m_captions.emplace(m_statusIniPath);
    }
    QMetaObject::invokeMethod(this, &StatusPoll::next, Qt::QueuedConnection);
    return true;
}

const RegisterRow *StatusPoll::find(const Fax &fax, FaxRegister::RowId *id) const
{
    // The row keeps its id unless the register was opened anew meanwhile, which renumbers the
    // rows: then the key finds it, if it is still there.
    if (const RegisterRow *row = m_faxData.row(fax.id);
        row && row->hasCorrelation(fax.correlation.toUtf8())) {
        *id = fax.id;
        return row;
    }
    const std::optional<FaxRegister::RowId> found = m_faxData.findByCorrelation(fax.correlation);
    if (!found)
        return nullptr;
    *id = *found;
    return m_faxData.row(*found);
}

void StatusPoll::next()
{
    while (!m_pending.empty()) {
        m_asking = std::move(m_pending.front());
        m_pending.pop_front();
        FaxRegister::RowId id = 0;
        const RegisterRow *row = find(*m_asking, &id);
        if (!row || row->status() != FaxStatus::InProgress)
            continue; // deleted or settled since the poll began
        QString server = row->serverIp();
        if (m_unavailableHosts.contains(server))
            continue; // stays open for the next round
        m_askingServer = std::move(server);
        m_client->query(m_settings, m_askingServer, m_asking->correlation);
        return;
    }
    end();
}

void StatusPoll::queryFailed(bool hostUnavailable)
{
    // The row stays open; the next round asks again.
    if (hostUnavailable)
        m_unavailableHosts.insert(m_askingServer);
    next();
}

void StatusPoll::store(qint32 code)
{
    FaxRegister::RowId id = 0;
    const RegisterRow *row = m_asking ? find(*m_asking, &id) : nullptr;
    if (row && row->status() == FaxStatus::InProgress && row->serverIp() == m_askingServer) {
        const QString recip = row->recip();
        m_faxData.setStatus(id, code);
        if (code != FaxStatus::InProgress)
            m_balloons.ShowTrayBalloon(
                QStringLiteral("Fax ") + m_captions->forStatus(code).caption + u" to: ", recip);
    }
    next();
}

void StatusPoll::end()
{
    m_asking.reset();
    m_askingServer.clear();
    m_unavailableHosts.clear();
    m_captions.reset();
    // The round's answers are saved in the background: it ends once they are on disk or have
    // failed, so that a failure is told with this round.
    if (m_faxData.isSaving()) {
        if (!m_settling)
            m_settling = connect(&m_faxData, &FaxRegister::savesSettled, this, &StatusPoll::end);
        return;
    }
    disconnect(std::exchange(m_settling, {}));
    // Still running while the message is up, so no other round starts and adds its own.
    if (const QString failure = std::exchange(m_saveFailure, QString()); !failure.isEmpty())
        Q_EMIT failed(failure);
    m_running = false;
    Q_EMIT finished();
}
