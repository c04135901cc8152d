#pragma once

#include "sending/connectionsettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TrayBalloons;
class StatusClient;
class FaxRegister;

// One round of asking the fax service about the faxes still open there (status 1888), oldest
// first, one query at a time on the event loop. An answer that gives a fax another status is
// stored in the register and told in a tray balloon; one that leaves it open stores nothing.
// A query that fails leaves its row as it was, without a message, to be asked again next time.
//
// The register may change while a query runs: each row is looked up again by its correlation
// key before its answer is stored, and a row deleted, or no longer open, meanwhile is left alone.
class StatusPoll : public QObject
{
    Q_OBJECT

public:
    using SettingsSource = std::function<ConnectionSettings()>;

    // settings: where the [COMM] section comes from, read afresh for every poll.
    StatusPoll(FaxRegister &faxData, TrayBalloons &balloons, QString statusIniPath,
               SettingsSource settings, QObject *parent = nullptr);
    ~StatusPoll() override;

    // Shorter waits, for tests of the time-out paths.
    void setTimeouts(int connectMs, int answerMs);

    // Starts a poll; false when one is running already. Finished() comes from the event loop,
    // also when there is nothing to ask about.
    bool Start();
    bool IsRunning() const { return fRunning; }

Q_SIGNALS:
    // The register could not be saved after one or more answers of the round: once per round,
    // at its end (while IsRunning() still holds), with the first failure's message. The round
    // ends once the saves of its answers have ended. The answers stay in memory; the register's
    // next save writes them.
    void Failed(const QString &message);
    void Finished();

private:
    void next();
    void store(qint32 code);
    void end();

    FaxRegister &fFaxData;
    TrayBalloons &fBalloons;
    QString fStatusIniPath;
    SettingsSource fSettingsSource;
    StatusClient *fClient = nullptr;

    bool fRunning = false;
    ConnectionSettings fSettings;
    QStringList fPending;              // correlation keys still to ask about, oldest first
    QString fAsking;                   // the key of the query that runs
    QString fAskingServer;             // the host it went to
    QString fSaveFailure;              // the round's first failed save
    QMetaObject::Connection fSettling; // the end waits for the round's saves
};
