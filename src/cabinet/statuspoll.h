#pragma once

#include "platform/clock.h"
#include "register/faxregister.h"
#include "register/statuscaptions.h"
#include "sending/connectionsettings.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class TrayBalloons;
class StatusClient;

// One round of asking the fax service about the faxes still open there (status 1888), oldest
// first, one query at a time on the event loop. An answer that gives a fax another status is
// stored in the register and told in a tray balloon; one that leaves it open stores nothing.
// A query that fails leaves its row as it was, without a message, to be asked again next time.
//
// A host that could not be reached, refused the connection or its certificate, or did not answer
// within the answer's wait is asked nothing more in that round: its remaining faxes stay open
// and are asked about in the next round, which tries the host again. So a dead host costs its
// bounded wait once per round, not once per fax; faxes at other hosts are asked as usual. The
// host is the one each fax's record names.
//
// Status texts come from the status file as it is when the round starts.
//
// The register may change while a query runs: each row is looked up again (by its id, checked
// against its correlation key, or by the key once the register has been opened anew) before its
// answer is stored, and a row deleted, or no longer open, meanwhile is left alone.
class StatusPoll : public QObject
{
    Q_OBJECT

public:
    using SettingsSource = std::function<ConnectionSettings()>;

    // settings: where the [COMM] section comes from, read afresh for every poll.
    StatusPoll(FaxRegister &faxData, TrayBalloons &balloons, QString statusIniPath,
               SettingsSource settings, QObject *parent = nullptr);
    // The queries' waits run on clock.
    StatusPoll(FaxRegister &faxData, TrayBalloons &balloons, QString statusIniPath,
               SettingsSource settings, Clock &clock, QObject *parent = nullptr);
    ~StatusPoll() override;

    // Starts a poll; false when one is running already. finished() comes from the event loop,
    // also when there is nothing to ask about.
    bool start();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // The register could not be saved after one or more answers of the round: once per round,
    // at its end (while isRunning() still holds), with the first failure's message. The round
    // ends once the saves of its answers have ended. The answers stay in memory; the register's
    // next save writes them.
    void failed(const QString &message);
    void finished();

private:
    // A fax to ask about: its row when the round began, and its key, which names it also when
    // the register has been opened anew since.
    struct Fax
    {
        FaxRegister::RowId id;
        QString correlation;
    };

    void next();
    void store(qint32 code);
    void queryFailed(bool hostUnavailable);
    void end();
    // The fax's row if it is still there, and its id now.
    const RegisterRow *find(const Fax &fax, FaxRegister::RowId *id) const;

    FaxRegister &m_faxData;
    TrayBalloons &m_balloons;
    QString m_statusIniPath;
    SettingsSource m_settingsSource;
    StatusClient *m_client = nullptr;

    bool m_running = false;
    ConnectionSettings m_settings;
    std::optional<StatusCaptions> m_captions; // read once per round
    std::deque<Fax> m_pending;                // still to ask about, oldest first
    std::optional<Fax> m_asking;              // the fax of the query that runs
    QString m_askingServer;                   // the host it went to
    QSet<QString> m_unavailableHosts;         // not asked again this round
    QString m_saveFailure;                    // the round's first failed save
    QMetaObject::Connection m_settling;       // the end waits for the round's saves
};
