#pragma once

#include "cabinet/trayballoons.h"
#include "platform/clock.h"
#include "sending/cabinetlink.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class QMenu;
class TCabinetCommands;
class TFaxListModel;
class TFaxRegister;
class TJobDialogs;
class TJobIntake;
class TJobQueue;
class TJobScheduler;
class TStatusPoll;
class TTextOnCVFrm;
class TTrayIcon;

namespace Ui {
class TfrmQueue;
}

// The Fax File Cabinet: the application's main window. It lives in the tray; closing it only
// hides it, and the program ends through the tray menu's confirmed "Exit".
class TfrmQueue : public QMainWindow, public TCabinetLink, public ITrayBalloons
{
    Q_OBJECT
public:
    // The tray icon is the system's unless a test hands in its own; the timers run on clock,
    // which must outlive the window.
    explicit TfrmQueue(QWidget *parent = nullptr, std::unique_ptr<TTrayIcon> trayIcon = {},
                       Clock &clock = Clock::system());
    ~TfrmQueue() override;

    // A print job file handed over by a program start (on the main thread), taken in by
    // TJobIntake; Correlation and APFImageName are then the new job's. Its document is converted
    // in the background, with a tray balloon when that takes long. Throws VelquinError when the
    // job file is refused; a job whose files cannot be deleted later is reported and dropped.
    // A job file that is being taken in already, or one of the print spool that is gone (taken
    // by an earlier hand-off of the same job), is passed over without a word.
    void ReceivedBIFile(const QString &FileName);
    // What the tray's "Show" does (nothing while a job's dialogs are open).
    void ShowFromTray() { TrayIconDblClick(); }

    // The dialogs a job's turn opens. The job timer serves the queue through TJobScheduler;
    // "Show" is disabled while a job's dialogs are open.
    void setJobDialogs(std::unique_ptr<TJobDialogs> dialogs);
    // The note form that "Cover Page Note" shows a sent fax's note in; the command is off
    // without one. It must outlive the window.
    void setCoverNoteForm(TTextOnCVFrm *form);
    const TJobQueue &JobQueue() const { return *fJobs; }

    void ShowTrayBalloon(const QString &title, const QString &text) override;

    // The register of sent faxes and its list.
    void LoadFaxData();
    void FillFaxList();
    void saveFaxInfo(const FaxRecord &record, const QString &messagetext) override;
    std::optional<FaxRecord> FindFax(const QString &correlation) override;
    void HideCabinet() override;
    TFaxRegister &cdsfaxdata() { return *fFaxData; }
    TFaxListModel &FaxList() { return *fFaxList; }

    bool canClose = false;
    QString APFImageName;
    QString Correlation;

    // getStatusTimer polls the final statuses of the faxes still open at the server; the button
    // timer runs while the window is shown.
    std::unique_ptr<Timer> minimizeTimer;
    std::unique_ptr<Timer> getStatusTimer;
    std::unique_ptr<Timer> sendFaxTimer;
    std::unique_ptr<Timer> enableButtonsTimer;

    TTrayIcon *TrayIcon() const { return fTrayIcon.get(); }
    TStatusPoll &StatusPoll() { return *fStatusPoll; }

    // The status timer's tick and the Refresh button: asks the server about every fax still
    // open there, unless a poll runs already or the register is not open. The timer, Refresh
    // and Resend are off until the poll ends.
    void getStatusTimerTimer();

    // Enables the toolbar commands that apply to the list and its selection; nothing while the
    // window is hidden.
    void EnableDisableButtons();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void Button1Click();
    void Close1Click();
    void Close2Click();
    void TrayIconDblClick();
    void minimizeTimerTimer();
    void sendFaxTimerTimer();
    void hideIntoTray();
    void DeleteAllButtonClick();
    void btnDeleteFaxClick();
    void ExportButtonClick();
    void btnViewFaxClick();
    void btnSettingsClick();
    void ResendButtonClick();
    void btnViewCPClick();
    int selectedRow() const;
    void statusPollFinished();

    std::unique_ptr<Ui::TfrmQueue> ui;
    std::unique_ptr<TTrayIcon> fTrayIcon;
    std::unique_ptr<TJobQueue> fJobs;
    std::unique_ptr<TJobIntake> fIntake;
    std::unique_ptr<TJobScheduler> fScheduler;
    std::unique_ptr<TFaxRegister> fFaxData;
    TFaxListModel *fFaxList = nullptr;
    std::unique_ptr<TCabinetCommands> fCommands;
    TStatusPoll *fStatusPoll = nullptr;
    TTextOnCVFrm *fCoverNoteForm = nullptr;
    QMenu *PopupMenu1 = nullptr;
};
