/*
 * Builds the cabinet's fixed-size main window: the job list, the fax list with its toolbar
 * commands, a notice panel and the tray icon's menu. CabinetCore owns the models and the rules.
 * Its stateChanged, buttonsDue, minimizeDue, hideRequested and failed signals drive what the
 * window enables, hides or reports. Each command runs inside RunGuarded, and where it opens a
 * question or file dialog, it keeps the core's status poll paused meanwhile. Closing normally
 * hides the window into the tray; only a confirmed Close2 lets the close quit the application.
 */
#include "frmqueue.h"

#include "ui_frmqueue.h"

#include "cabinet/cabinetcore.h"
#include "cabinet/faxlistmodel.h"
#include "cabinet/jobqueue.h"
#include "cabinet/trayicon.h"
#include "common/velquinerror.h"
#include "dialogs/frmsettings.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/shellseams.h"
#include "dialogs/textoncvfrm.h"
#include "dialogs/windowopening.h"
#include "sendfax/connectionchecktest.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QStyle>

namespace {

const QString CabinetCaption = QStringLiteral("Fax File Cabinet");
constexpr int ClientWidth = 577;
constexpr int ClientHeight = 308;

const QString MakeSelectionText = QStringLiteral("Please make a selection first");
const QString DeleteFaxText = QStringLiteral("Delete this fax?");
const QString DeleteRowsText = QStringLiteral("Delete all rows?");
const QString ExportFilter = QStringLiteral("Excel files (*.xls);;All files (*.*)");
const QString ReportFilter = QStringLiteral("PDF files (*.pdf);;All files (*.*)");

const QString CloseApplicationText =
    QStringLiteral("If you close this application you will not be able to send any \r\nfaxes. "
                   "\r\nAre you sure you want to close this application?");

// The status pictures, in the order of Status.ini's ImageIndex.
QList<QIcon> StatusIcons()
{
    QList<QIcon> icons;
    for (const char *name : {"st0-progress", "st1-sent", "st2-failed", "st3-noserver",
                             "st4-unauthorised", "st5-broadcast", "st6-finished"})
        icons.append(QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name))));
    return icons;
}

bool confirmed(QWidget *parent, const QString &defaultText, const QString &key)
{
    return MessageDlg(parent, QStringLiteral("Confirm"), GetLangMessage(defaultText, key),
                      MsgDlgType::Confirmation,
                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

// A dialog-style frame with only a title and a close button; setFixedSize below keeps it from
// being resized.
TfrmQueue::TfrmQueue(CabinetCore &core, TTextOnCVFrm *coverNoteForm, QWidget *parent)
    : QMainWindow(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmQueue>()), fCore(core), fCoverNoteForm(coverNoteForm)
{
    ui->setupUi(this);
    setFixedSize(ClientWidth, ClientHeight);
    // Centres the window in the part of the primary screen not taken by panels.
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    QGuiApplication::primaryScreen()->availableGeometry()));
    setWindowIcon(QIcon(QStringLiteral(":/icons/velquin.png")));

    // The tray's context menu: Show1 brings the window back, Close1 hides it, and Close2 asks
    // before quitting.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(ui->Show1);
    PopupMenu1->addAction(ui->Close1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ui->Close2);

    TrayIcon &tray = fCore.tray();
    tray.setIcon(windowIcon());
    tray.setToolTip(CabinetCaption);
    tray.setContextMenu(PopupMenu1);
    // When the tray is a DesktopNotifications, these four calls do nothing, and hideIntoTray()
    // minimises instead of hiding.
    tray.show();

    connect(&fCore, &CabinetCore::stateChanged, this, &TfrmQueue::followCore);
    connect(&fCore, &CabinetCore::minimizeDue, this, &TfrmQueue::minimizeTimerTimer);
    connect(&fCore, &CabinetCore::buttonsDue, this, &TfrmQueue::EnableDisableButtons);
    connect(&fCore, &CabinetCore::hideRequested, this, &TfrmQueue::hideIntoTray);
    connect(&fCore, &CabinetCore::failed, this, &TfrmQueue::showFailure);
    connect(ui->btnRefresh, &QAction::triggered, this, &TfrmQueue::getStatusTimerTimer);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmQueue::Button1Click);
    connect(ui->Show1, &QAction::triggered, this, &TfrmQueue::TrayIconDblClick);
    connect(ui->Close1, &QAction::triggered, this, &TfrmQueue::Close1Click);
    connect(ui->Close2, &QAction::triggered, this, &TfrmQueue::Close2Click);
    connect(&tray, &TrayIcon::doubleClicked, this, &TfrmQueue::TrayIconDblClick);
    // A click on a shown message brings the window up just as a double-click on the icon does, and
    // passes the same Show1 check.
    connect(&tray, &TrayIcon::messageClicked, this, &TfrmQueue::TrayIconDblClick);
    // Shown from the tray is an opening; restored after a minimise is not, and the list keeps
    // its selection.
    connect(new WindowOpening(this), &WindowOpening::opened, this,
            [this] { RunGuarded(this, [this] { FormShow(); }); });

    // Runs after the ui, tray and core connections exist. It attaches the models and ends in
    // followCore(), so the actions start in the core's current state.
    FormCreate();
}

TfrmQueue::~TfrmQueue() = default;

void TfrmQueue::FormCreate()
{
    ui->ListBox1->setModel(&fCore.jobs());
    ui->ListView1->setIconSize(QSize(16, 16));
    fCore.faxList().setStatusIcons(StatusIcons());
    // The model must be set before selectionModel() is connected below, because the view creates
    // that selection model when it is given a model.
    ui->ListView1->setModel(&fCore.faxList());
    // The narrow last column carries each row's key and is in effect hidden.
    QHeaderView *header = ui->ListView1->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(1);
    // One width per FaxListModel column, in the model's column order.
    const int widths[] = {120, 200, 120, 135, 3};
    for (int column = 0; column < 5; ++column)
        ui->ListView1->setColumnWidth(column, widths[column]);

    connect(ui->DeleteAllButton, &QAction::triggered, this, &TfrmQueue::DeleteAllButtonClick);
    connect(ui->btnDeleteFax, &QAction::triggered, this, &TfrmQueue::btnDeleteFaxClick);
    connect(ui->ExportButton, &QAction::triggered, this, &TfrmQueue::ExportButtonClick);
    connect(ui->btnViewFax, &QAction::triggered, this, &TfrmQueue::btnViewFaxClick);
    connect(ui->btnSettings, &QAction::triggered, this, &TfrmQueue::btnSettingsClick);
    connect(ui->ResendButton, &QAction::triggered, this, &TfrmQueue::ResendButtonClick);
    connect(ui->btnViewCP, &QAction::triggered, this, &TfrmQueue::btnViewCPClick);
    connect(ui->btnReport, &QAction::triggered, this, &TfrmQueue::btnReportClick);
    connect(ui->ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmQueue::EnableDisableButtons);
    connect(ui->NoticeDismiss, &QPushButton::clicked, &fCore, &CabinetCore::dismissNotice);
    followCore();
}

void TfrmQueue::followCore()
{
    // Show1's enabled state also gates TrayIconDblClick(), so it decides whether any route can
    // bring the window up.
    ui->Show1->setEnabled(fCore.showAllowed());
    ui->btnRefresh->setEnabled(fCore.refreshAllowed());
    // A poll under way keeps Resend off until it ends.
    if (fCore.pollRunning())
        ui->ResendButton->setEnabled(false);
    ui->NoticeLabel->setText(fCore.notice());
    ui->NoticePanel->setVisible(!fCore.notice().isEmpty());
    EnableDisableButtons();
}

void TfrmQueue::FormShow()
{
    // Each opening from hidden retranslates the window and asks the core to refill the fax list.
    TranslateForm(this);
    fCore.FillFaxList();
}

void TfrmQueue::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Every time the window is on screen again, an opening or a restore: the buttons follow the
    // list while it is.
    EnableDisableButtons();
    // The core is told of every show and every hide, a restore included.
    fCore.windowShown();
}

void TfrmQueue::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    fCore.windowHidden();
}

void TfrmQueue::EnableDisableButtons()
{
    // While hidden, the buttons are left as they are; showEvent() brings them up to date when the
    // window returns.
    if (!isVisible())
        return;
    const CabinetCore::Enabled enabled = fCore.buttonStates(selectedFax());
    ui->ResendButton->setEnabled(enabled.resend);
    ui->DeleteAllButton->setEnabled(enabled.deleteAll);
    ui->btnDeleteFax->setEnabled(enabled.deleteFax);
    ui->ExportButton->setEnabled(enabled.exportList);
    ui->btnViewFax->setEnabled(enabled.viewFax);
    ui->btnSettings->setEnabled(enabled.settings);
    ui->btnViewCP->setEnabled(fCoverNoteForm != nullptr);
    // Report considers every selected row, while the other buttons go by the first selected row
    // alone.
    QList<FaxRegister::RowId> selected;
    for (const QModelIndex &index : ui->ListView1->selectionModel()->selectedRows())
        selected.append(fCore.faxList().rowIdAt(index.row()));
    ui->btnReport->setEnabled(fCore.reportAllowed(selected));
}

std::optional<FaxRegister::RowId> TfrmQueue::selectedFax() const
{
    const QModelIndexList rows = ui->ListView1->selectionModel()->selectedRows();
    // Only the first selected row counts, and a selection beyond the list's end counts as none.
    if (rows.isEmpty() || rows.constFirst().row() >= fCore.faxList().rowCount())
        return std::nullopt;
    return fCore.faxList().rowIdAt(rows.constFirst().row());
}

std::optional<FaxRegister::RowId> TfrmQueue::selectedOrAsk()
{
    const std::optional<FaxRegister::RowId> selected = selectedFax();
    if (!selected) {
        // The warning is the only feedback; callers just see nullopt and do nothing more.
        MessageDlg(this, QStringLiteral("Warning"),
                   GetLangMessage(MakeSelectionText, QStringLiteral("MakeSelection")),
                   MsgDlgType::Warning, QMessageBox::Ok);
    }
    return selected;
}

void TfrmQueue::showFailure(const QString &message)
{
    ShowException(this, VelquinError(message));
}

void TfrmQueue::DeleteAllButtonClick()
{
    RunGuarded(this, [this] {
        // With the register closed, the list still shows its last rows, but this command does
        // nothing.
        if (!fCore.cdsfaxdata().isOpen())
            return;
        // The returned object is held to the end of the lambda, so the poll stays paused through
        // the question and the deletion.
        const auto pause = fCore.pauseStatusPoll();
        if (confirmed(this, DeleteRowsText, QStringLiteral("DeleteRows")))
            fCore.deleteAll();
    });
    // Runs after the command whatever its outcome, because the rows, and so the buttons, may have
    // changed.
    EnableDisableButtons();
}

void TfrmQueue::btnDeleteFaxClick()
{
    RunGuarded(this, [this] {
        if (!fCore.cdsfaxdata().isOpen())
            return;
        const auto pause = fCore.pauseStatusPoll();
        const std::optional<FaxRegister::RowId> selected = selectedOrAsk();
        // The row may go from the register while the question is open: the core leaves it then.
        if (selected && confirmed(this, DeleteFaxText, QStringLiteral("DeleteFax")))
            fCore.deleteFax(*selected);
    });
    EnableDisableButtons();
}

void TfrmQueue::ExportButtonClick()
{
    RunGuarded(this, [this] {
        if (!fCore.cdsfaxdata().isOpen())
            return;
        const auto pause = fCore.pauseStatusPoll();
        const QString fileName = GetSaveFileName(this, QStringLiteral("Save To File"), ExportFilter,
                                                 QStringLiteral("xls"));
        if (!fileName.isEmpty())
            fCore.exportList(fileName);
    });
}

void TfrmQueue::btnViewFaxClick()
{
    RunGuarded(this, [this] {
        const auto pause = fCore.pauseStatusPoll();
        if (const std::optional<FaxRegister::RowId> selected = selectedOrAsk())
            fCore.viewFax(*selected);
    });
}

void TfrmQueue::ResendButtonClick()
{
    RunGuarded(this, [this] {
        // Resend neither pauses the poll nor checks that the register is open; followCore() keeps
        // the button off while a poll runs.
        if (const std::optional<FaxRegister::RowId> selected = selectedOrAsk())
            fCore.resend(*selected);
    });
}

void TfrmQueue::btnViewCPClick()
{
    // Without a cover-note form, EnableDisableButtons() also keeps this button disabled.
    if (!fCoverNoteForm)
        return;
    RunGuarded(this, [this] {
        const auto pause = fCore.pauseStatusPoll();
        if (const std::optional<FaxRegister::RowId> selected = selectedOrAsk())
            fCoverNoteForm->ViewNote(fCore.coverNote(*selected));
    });
}

void TfrmQueue::btnReportClick()
{
    // While a report is still being written, a second click does nothing, and no dialog opens.
    if (fCore.reportRunning())
        return;
    RunGuarded(this, [this] {
        if (!fCore.cdsfaxdata().isOpen())
            return;
        const auto pause = fCore.pauseStatusPoll();
        const std::optional<FaxRegister::RowId> selected = selectedOrAsk();
        if (!selected)
            return;
        const QString fileName = GetSaveFileName(this, QStringLiteral("Transmission Report"),
                                                 ReportFilter, QStringLiteral("pdf"));
        if (!fileName.isEmpty())
            fCore.writeReport(*selected, fileName);
    });
    EnableDisableButtons();
}

void TfrmQueue::btnSettingsClick()
{
    // A modal dialog on the stack: exec() returns when it closes, and the dialog is destroyed with
    // the function.
    TfrmSettings settings(this, &ConnectionCheckTest::make);
    settings.exec();
}

void TfrmQueue::getStatusTimerTimer()
{
    fCore.refresh();
}

void TfrmQueue::closeEvent(QCloseEvent *event)
{
    // canClose is set only by a confirmed Close2Click(). Every other close, the title-bar button
    // and Button1 included, is refused and turns into a hide.
    if (canClose) {
        hide();
        event->accept();
        QCoreApplication::quit();
    } else {
        event->ignore();
        hideIntoTray();
    }
}

void TfrmQueue::mouseDoubleClickEvent(QMouseEvent *event)
{
    QMainWindow::mouseDoubleClickEvent(event);
    // Treated like the tray's double-click, so it passes the same Show1 check before showing and
    // raising the window.
    TrayIconDblClick();
}

void TfrmQueue::Button1Click()
{
    close();
}

void TfrmQueue::Close1Click()
{
    hideIntoTray();
}

void TfrmQueue::Close2Click()
{
    const auto answer =
        MessageDlg(this, QStringLiteral("Warning"),
                   GetLangMessage(CloseApplicationText, QStringLiteral("CloseApplication")),
                   MsgDlgType::Warning, QMessageBox::Yes | QMessageBox::No);
    // Answering No leaves canClose false, so the close() that follows still hides the window into
    // the tray.
    if (answer == QMessageBox::Yes)
        canClose = true;
    close();
}

void TfrmQueue::TrayIconDblClick()
{
    // With Show1 disabled by followCore(), no route brings the window up: not the tray
    // double-click, a message click, the menu or a double-click on the window.
    if (!ui->Show1->isEnabled())
        return;
    // showNormal() restores a minimised window as well as showing a hidden one; raise and activate
    // then bring it in front of other windows.
    showNormal();
    raise();
    activateWindow();
}

void TfrmQueue::minimizeTimerTimer()
{
    hideIntoTray();
}

void TfrmQueue::hideIntoTray()
{
    // Without a tray there would be no way to bring a hidden window back: minimise instead.
    if (fCore.tray().isAvailable())
        hide();
    else
        showMinimized();
}
