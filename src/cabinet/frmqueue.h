#pragma once

#include "platform/clock.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class CabinetCore;
class QMenu;
class CabinetLink;
class JobDialogs;
class TTextOnCVFrm;
class TrayIcon;

namespace Ui {
class TfrmQueue;
}

// The Fax File Cabinet: the application's main window, showing a CabinetCore, which it owns. It
// lives in the tray; closing it only hides it, and the program ends through the tray menu's
// confirmed "Exit". On a desktop without a tray it is the program's window, and whatever would
// hide it into the tray minimises it instead.
class TfrmQueue : public QMainWindow
{
    Q_OBJECT
public:
    // Makes the dialogs of a print job's turn, opened over owner and recording into cabinet;
    // none when empty.
    using JobDialogsFactory =
        std::function<std::unique_ptr<JobDialogs>(QWidget *owner, CabinetLink &cabinet)>;

    // coverNoteForm: the note form that "Cover Page Note" shows a sent fax's note in, which must
    // outlive the window; the command is off without one. The tray icon is the system's unless
    // a test hands in its own; the timers run on clock, which must outlive the window.
    explicit TfrmQueue(JobDialogsFactory jobDialogs = {}, TTextOnCVFrm *coverNoteForm = nullptr,
                       std::unique_ptr<TrayIcon> trayIcon = {}, Clock &clock = Clock::system(),
                       QWidget *parent = nullptr);
    ~TfrmQueue() override;

    CabinetCore &Core() { return *fCore; }

    // A print job file handed over by a program start (CabinetCore::ReceivedBIFile).
    void ReceivedBIFile(const QString &FileName);
    // What the tray's "Show" does (nothing while a job's dialogs are open).
    void ShowFromTray() { TrayIconDblClick(); }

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
    void getStatusTimerTimer();
    void hideIntoTray();
    void DeleteAllButtonClick();
    void btnDeleteFaxClick();
    void ExportButtonClick();
    void btnViewFaxClick();
    void btnSettingsClick();
    void ResendButtonClick();
    void btnViewCPClick();
    void btnReportClick();
    int selectedRow() const;
    void followCore();

    std::unique_ptr<Ui::TfrmQueue> ui;
    std::unique_ptr<CabinetCore> fCore;
    TTextOnCVFrm *fCoverNoteForm;
    QMenu *PopupMenu1 = nullptr;
    bool canClose = false;
};
