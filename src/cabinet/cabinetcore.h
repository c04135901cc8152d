#pragma once

#include "cabinet/cabinetcommands.h"
#include "cabinet/trayballoons.h"
#include "platform/clock.h"
#include "sending/cabinetlink.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class FaxListModel;
class FaxRegister;
class JobDialogs;
class JobIntake;
class JobQueue;
class JobScheduler;
class ReportWriter;
class TPrintJob;
class StatusPoll;
class TrayIcon;

// The Fax File Cabinet without its window: the register and its list, the print jobs (queue,
// intake, the job timer's turns), the status poll and the toolbar's commands, the tray icon and
// its balloons, and the timers that drive them. It records what the Send Fax dialogs send
// (CabinetLink). The window shows it and forwards its handlers here; what the window must do
// in turn comes as signals.
//
// Errors of the background work and of the commands are shown with ShowException over
// dialogParent, like the commands' questions.
class CabinetCore : public QObject, public CabinetLink, public TrayBalloons
{
    Q_OBJECT
public:
    // Makes the dialogs of a print job's turn for the cabinet that records what they send; none
    // when empty (no turn ever opens).
    using JobDialogsFactory = std::function<std::unique_ptr<JobDialogs>(CabinetLink &cabinet)>;

    // Makes the data folders and opens the register: a register that cannot be opened is shown,
    // and the cabinet runs on without one (print jobs are still taken in, and recording a fax
    // tries the register again). The tray icon is MakeTrayIcon()'s unless one is handed in; the
    // timers run on clock, which must outlive the core.
    CabinetCore(JobDialogsFactory jobDialogs, std::unique_ptr<TrayIcon> trayIcon, Clock &clock,
                QWidget *dialogParent = nullptr, QObject *parent = nullptr);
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

    // The status timer's tick and Refresh: asks the server about every fax still open there,
    // unless a poll runs already or the register is not open. The timer, Refresh and Resend are
    // off until the poll ends.
    void getStatusTimerTimer();

    // The toolbar's commands on the selected list row (-1 for none); their errors are shown.
    void btnDeleteFaxClick(int selectedRow);
    // The register opens anew as at start-up, and the background timers start with it.
    void DeleteAllButtonClick();
    void ExportButtonClick();
    void btnViewFaxClick(int selectedRow);
    // The resend is a turn like a print job's: "Show", the job timer and the status poll rest
    // until its dialogs close, so no other Send Fax dialog opens over it.
    void ResendButtonClick(int selectedRow);
    void btnViewCPClick(int selectedRow, const std::function<void(const QStringList &)> &view);

    // Asks for a file and writes the selected fax's transmission report there, off the UI
    // thread; a failure is shown when the writing ends (ReportWritten). One report at a time.
    void btnReportClick(int selectedRow);
    // The transmission report applies to exactly one selected row whose image is kept, while no
    // other report is written.
    bool ReportAllowed(const QList<int> &selectedRows) const;
    bool ReportRunning() const;

    // The commands that apply to the list and the selected row; Resend stays off while a poll
    // runs.
    CabinetCommands::Enabled ButtonStates(int selectedRow) const;

    // While the window is shown, the button timer asks it to enable its buttons (ButtonsDue).
    void WindowShown();
    void WindowHidden();

    // What the cabinet has to tell the user above its list, until the user dismisses it; empty
    // for nothing. A register file that could not be read, kept aside and replaced by an empty
    // one, is told there (which file, why, and where the old one was kept), and in a tray balloon
    // once the event loop runs: the empty list alone would look as if every fax had gone.
    const QString &Notice() const { return fNotice; }
    void DismissNotice();

    // "Show" is off while a job's or a resend's dialogs are open; Refresh is off without a
    // register and while a poll runs.
    bool ShowAllowed() const;
    bool RefreshAllowed() const { return fRefreshAllowed; }
    bool PollRunning() const;

    // Whether each timer runs now.
    bool MinimizeTimerActive() const { return minimizeTimer->isActive(); }
    bool StatusTimerActive() const { return getStatusTimer->isActive(); }
    bool JobTimerActive() const { return sendFaxTimer->isActive(); }
    bool ButtonTimerActive() const { return enableButtonsTimer->isActive(); }

    FaxRegister &cdsfaxdata() { return *fFaxData; }
    FaxListModel &FaxList() { return *fFaxList; }
    JobQueue &Jobs() { return *fJobs; }
    StatusPoll &Poll() { return *fStatusPoll; }
    TrayIcon &Tray() { return *fTrayIcon; }

Q_SIGNALS:
    // ShowAllowed, RefreshAllowed, PollRunning or Notice changed.
    void StateChanged();
    // The first moments after start-up are over: the window goes into the tray.
    void MinimizeDue();
    // The window is to enable its buttons afresh.
    void ButtonsDue();
    // A Send Fax dialog hides the cabinet while it sends.
    void HideRequested();
    // A transmission report has been written or has failed (the failure is shown).
    void ReportWritten();
    // Export has written the list to fileName (it is written in the background).
    void ExportWritten(const QString &fileName);

private:
    void minimizeTimerTimer();
    void sendFaxTimerTimer();
    void statusPollFinished();
    void showError(const QString &message);
    void registerDamaged(const QString &keptAs, const QString &reason);

    QWidget *fDialogParent;
    std::unique_ptr<TrayIcon> fTrayIcon;
    std::unique_ptr<Timer> minimizeTimer;
    std::unique_ptr<Timer> getStatusTimer;
    std::unique_ptr<Timer> sendFaxTimer;
    std::unique_ptr<Timer> enableButtonsTimer;
    std::unique_ptr<JobQueue> fJobs;
    std::unique_ptr<JobIntake> fIntake;
    std::unique_ptr<JobScheduler> fScheduler;
    std::unique_ptr<FaxRegister> fFaxData;
    FaxListModel *fFaxList = nullptr;
    StatusPoll *fStatusPoll = nullptr;
    std::unique_ptr<CabinetCommands> fCommands;
    ReportWriter *fReportWriter = nullptr;
    bool fRefreshAllowed = false;
    QString fNotice;
};
