#pragma once

#include "cabinet/trayballoons.h"
#include "common/backgroundtasks.h"
#include "platform/clock.h"
#include "register/faxregister.h"
#include "sending/cabinetlink.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FaxListModel;
class JobDialogs;
class JobIntake;
class JobQueue;
class JobScheduler;
class ReportWriter;
class TPrintJob;
class StatusPoll;
class TrayIcon;
struct RegisterData;

// The Fax File Cabinet without its window: the register and its list, the print jobs (queue,
// intake, the job timer's turns), the status poll, the verbs of the toolbar on register rows, the
// tray icon and its balloons, and the timers that drive them. It records what the Send Fax
// dialogs send (CabinetLink). The shell builds it and hands it to the window, which shows it,
// asks the user's questions and calls the verbs.
//
// The core shows no window. What the user must be told comes as signals: failed() for an error
// (of background work, of a job's turn, of a save), the rest as the state the window shows.
// A verb that cannot do its work throws VelquinError to the window's handler.
class CabinetCore : public QObject, public CabinetLink, public TrayBalloons
{
    Q_OBJECT
public:
    using RowId = FaxRegister::RowId;

    // Makes the dialogs of a print job's turn for the cabinet that records what they send; none
    // when empty (no turn ever opens).
    using JobDialogsFactory = std::function<std::unique_ptr<JobDialogs>(CabinetLink &cabinet)>;

    // The toolbar commands that apply to the list and its selection.
    struct Enabled
    {
        bool resend = false;
        bool deleteAll = false;
        bool deleteFax = false;
        bool exportList = false;
        bool viewFax = false;
        bool settings = true;
    };

    // The status poll stopped while the user answers a command's question, started again when
    // this goes, also when the command throws; a poll that was not running stays stopped.
    class PollPause
    {
    public:
        explicit PollPause(Timer &poll);
        ~PollPause();
        PollPause(const PollPause &) = delete;
        PollPause &operator=(const PollPause &) = delete;

    private:
        Timer &m_poll;
        bool m_wasActive;
    };

    // Makes the data folders and opens the register: a register that cannot be opened is told
    // (failed(), once the event loop runs, when the window listens), and the cabinet runs on
    // without one (print jobs are still taken in, and recording a fax tries the register again).
    // The tray icon is MakeTrayIcon()'s unless one is handed in; the timers run on clock, which
    // must outlive the core.
    CabinetCore(JobDialogsFactory jobDialogs, std::unique_ptr<TrayIcon> trayIcon, Clock &clock,
                QObject *parent = nullptr);
    ~CabinetCore() override;

    // A print job file handed over by a program start (on the main thread), taken in by
    // JobIntake. Its document is converted in the background, with a tray balloon when that
    // takes long. Returns the new job; nullptr for a job file that is being taken in already or
    // whose job waits for its turn, or one of a print spool that is gone (taken by an earlier
    // hand-off of the same job), which are passed over without a word: several starts may hand
    // over the same job at once. Throws VelquinError when the job file is refused (not a print
    // job, among others); a job whose files cannot be deleted later is reported and dropped.
    const TPrintJob *ReceivedBIFile(const QString &FileName);

    // The register opened anew from its file; the background timers start also when it fails.
    void LoadFaxData();
    // The list shown with the status texts and regional settings as they are now; it follows
    // the register already, so its rows are not rebuilt.
    void FillFaxList();

    void saveFaxInfo(const FaxRecord &record, const QString &messagetext) override;
    std::optional<FaxRecord> findFax(const QString &correlation) override;
    void hideCabinet() override;
    void ShowTrayBalloon(const QString &title, const QString &text) override;

    // The verbs on the register's rows. A row that has gone meanwhile is left alone.

    // Asks the server about every fax still open there, unless a poll runs already or the
    // register is not open. The status timer, Refresh and Resend are off until the poll ends.
    void refresh();
    // Removes the row, then its image and cover files once the register file no longer lists it.
    void deleteFax(RowId id);
    // Replaces the register with an empty one and removes the files of every row it held, once
    // the file is written; the register opens anew as at start-up, and the background timers
    // start with it. Nothing when the register is not open.
    void deleteAll();
    // Writes the export text of the rows as they are now to fileName, replacing it whole, in the
    // background: exportWritten() or failed() tell the end. Nothing when the register is not open.
    void exportList(const QString &fileName);
    // Opens the fax's image in the user's default viewer; its outcome is the viewer's own.
    void viewFax(RowId id);
    // The resend is a turn like a print job's: "Show", the job timer and the status poll rest
    // until its dialogs close, so no other Send Fax dialog opens over it.
    void resend(RowId id);
    // The note kept with the fax: no lines when it had none.
    QStringList coverNote(RowId id) const;
    // Writes the fax's transmission report to fileName off the UI thread, one report at a time:
    // reportWritten() tells the end, failed() a failure. Throws VelquinError when the fax is gone
    // from the register or its image is no longer kept.
    void writeReport(RowId id, const QString &fileName);

    // Stops the status poll while a command asks the user (see PollPause).
    [[nodiscard]] PollPause pauseStatusPoll() { return PollPause(*getStatusTimer); }

    // The transmission report applies to exactly one selected row whose image is kept, while no
    // other report is written.
    bool reportAllowed(const QList<RowId> &selected) const;
    bool reportRunning() const;

    // The commands that apply to the list and the selected row; Resend stays off while a poll
    // runs.
    Enabled buttonStates(std::optional<RowId> selected) const;

    // The export text: one line per row, oldest first, status text, recipient, subject and time
    // separated by tabs, each line ended by CR LF, in the ANSI code page. A status code without a
    // caption of its own is given beside the caption "*" lends it.
    static QByteArray exportText(const RegisterData &rows, const QString &statusIniPath);

    // While the window is shown, the button timer asks it to enable its buttons (buttonsDue).
    void windowShown();
    void windowHidden();

    // What the cabinet has to tell the user above its list, until the user dismisses it; empty
    // for nothing. A register file that could not be read, kept aside and replaced by an empty
    // one, is told there (which file, why, and where the old one was kept), and in a tray balloon
    // once the event loop runs: the empty list alone would look as if every fax had gone.
    const QString &notice() const { return m_notice; }
    void dismissNotice();

    // "Show" is off while a job's or a resend's dialogs are open; Refresh is off without a
    // register and while a poll runs.
    bool showAllowed() const;
    bool refreshAllowed() const { return m_refreshAllowed; }
    bool pollRunning() const;

    // Whether each timer runs now.
    bool minimizeTimerActive() const { return minimizeTimer->isActive(); }
    bool statusTimerActive() const { return getStatusTimer->isActive(); }
    bool jobTimerActive() const { return sendFaxTimer->isActive(); }
    bool buttonTimerActive() const { return enableButtonsTimer->isActive(); }

    FaxRegister &cdsfaxdata() { return *m_faxData; }
    FaxListModel &faxList() { return *m_faxList; }
    JobQueue &jobs() { return *m_jobs; }
    StatusPoll &poll() { return *m_statusPoll; }
    TrayIcon &tray() { return *m_trayIcon; }

Q_SIGNALS:
    // showAllowed, refreshAllowed, pollRunning or notice changed.
    void stateChanged();
    // The first moments after start-up are over: the window goes into the tray.
    void minimizeDue();
    // The window is to enable its buttons afresh.
    void buttonsDue();
    // A Send Fax dialog hides the cabinet while it sends.
    void hideRequested();
    // A transmission report has been written or has failed (failed() tells why).
    void reportWritten();
    // The list has been written to fileName.
    void exportWritten(const QString &fileName);
    // Something the user must be told went wrong: "Cannot write the list to <file>: <reason>".
    void failed(const QString &message);

private:
    // Files of deleted rows, removed once the register file holds changes up to changes.
    struct Removal
    {
        quint64 changes;
        QStringList keys;
        std::shared_ptr<const RegisterData> rows; // every row's files (Delete all)
    };

    void minimizeTimerTimer();
    void sendFaxTimerTimer();
    void statusPollFinished();
    void failLater(const QString &message);
    void registerDamaged(const QString &keptAs, const QString &reason);
    QString correlationOf(RowId id) const;
    void saved(quint64 changes);

    // Declared in the order they are made: what refers to another member comes after it, so it
    // is destroyed first and nothing reaches a member that has gone.
    QString m_dataDir;
    QString m_statusIniPath;
    std::unique_ptr<TrayIcon> m_trayIcon;
    std::unique_ptr<FaxRegister> m_faxData;
    std::unique_ptr<FaxListModel> m_faxList;
    std::unique_ptr<StatusPoll> m_statusPoll;
    std::unique_ptr<JobQueue> m_jobs;
    std::unique_ptr<JobIntake> m_intake;
    std::unique_ptr<JobScheduler> m_scheduler;
    std::unique_ptr<ReportWriter> m_reportWriter;
    std::unique_ptr<Timer> minimizeTimer;
    std::unique_ptr<Timer> getStatusTimer;
    std::unique_ptr<Timer> sendFaxTimer;
    std::unique_ptr<Timer> enableButtonsTimer;
    std::vector<Removal> m_removals;
    bool m_refreshAllowed = false;
    QString m_notice;
    // The files of deleted rows and the export, written off the UI thread; the first to go, so no
    // outcome arrives at a member that has gone.
    BackgroundTasks m_tasks{this};
};
