#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class JobDialogs;
class JobQueue;
class TPrintJob;

// Serves the print jobs of the queue one at a time, head first, on each tick of the job timer.
// A job's turn checks the credentials, opens the settings dialog when they are missing and then
// the job's Send Fax dialog; only one turn is open at a time.
class JobScheduler : public QObject
{
    Q_OBJECT
public:
    // dialogs: what a turn opens; without them no turn is ever opened.
    JobScheduler(JobQueue &jobs, std::unique_ptr<JobDialogs> dialogs, QObject *parent = nullptr);
    ~JobScheduler() override;

    // A tick of the job timer: drops the served jobs at the head of the queue and opens the
    // turn of the head job once its fax image is made. A job still printing holds back the
    // ones behind it. Does nothing while a turn is open or without dialogs.
    void serveHead();
    bool inTurn() const { return m_inTurn; }
    // A turn for sending the register's fax again, with the same credential check as a job's.
    // False, and nothing opens, while another turn is open or without dialogs.
    bool startResend(const QString &correlation);

Q_SIGNALS:
    // A job's dialogs are about to open; turnEnded follows once they are closed.
    void turnStarted();
    void turnEnded();
    // An error of a turn, for the user; the turn ends all the same.
    void failed(const QString &message);

private:
    void startTurn(TPrintJob &job);
    void checkCredentialsThenShow(std::function<void()> show);
    void onCredentials(const std::function<void()> &show, bool present);
    void endTurn();
    template <typename Work> void guarded(Work &&work);

    JobQueue &m_jobs;
    std::unique_ptr<JobDialogs> m_dialogs;
    bool m_inTurn = false;
};
