#pragma once

#include "register/faxregister.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class CabinetCore;
class QMenu;
class TTextOnCVFrm;

namespace Ui {
class TfrmQueue;
}

// The Fax File Cabinet: the application's main window, showing a CabinetCore that the shell made
// and that outlives it. Its handlers ask the user's questions (selection, confirmation, the file
// to write) and call the core's verbs on the selected register row; what the core tells, the
// window shows (its failures in the default error display). It lives in the tray; closing it only
// hides it, and the program ends through the tray menu's confirmed "Exit". On a desktop without a
// tray it is the program's window, and whatever would hide it into the tray minimises it instead.
class TfrmQueue : public QMainWindow
{
    Q_OBJECT
public:
    // coverNoteForm: the note form that "Cover Page Note" shows a sent fax's note in, which must
    // outlive the window; the command is off without one. core must outlive the window.
    explicit TfrmQueue(CabinetCore &core, TTextOnCVFrm *coverNoteForm = nullptr,
                       QWidget *parent = nullptr);
    ~TfrmQueue() override;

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
    // The register row of the list's selected item; none without a selection.
    std::optional<FaxRegister::RowId> selectedFax() const;
    // Shows "Please make a selection first" when there is no selected item.
    std::optional<FaxRegister::RowId> selectedOrAsk();
    void showFailure(const QString &message);
    void followCore();

    std::unique_ptr<Ui::TfrmQueue> ui;
    CabinetCore &fCore;
    TTextOnCVFrm *fCoverNoteForm;
    QMenu *PopupMenu1 = nullptr;
    bool canClose = false;
};
