#include "frmqueue.h"

#include "ui_frmqueue.h"

#include "cabinet/cabinetcore.h"
#include "cabinet/faxlistmodel.h"
#include "cabinet/jobdialogs.h"
#include "cabinet/jobqueue.h"
#include "cabinet/trayicon.h"
#include "dialogs/frmsettings.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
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

} // namespace

TfrmQueue::TfrmQueue(JobDialogsFactory jobDialogs, TTextOnCVFrm *coverNoteForm,
                     std::unique_ptr<TrayIcon> trayIcon, Clock &clock, QWidget *parent)
    : QMainWindow(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmQueue>()), fCoverNoteForm(coverNoteForm)
{
    ui->setupUi(this);
    setFixedSize(ClientWidth, ClientHeight);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    QGuiApplication::primaryScreen()->availableGeometry()));
    setWindowIcon(QIcon(QStringLiteral(":/icons/velquin.png")));

    CabinetCore::JobDialogsFactory coreDialogs;
    if (jobDialogs)
        coreDialogs = [this, jobDialogs = std::move(jobDialogs)](CabinetLink &cabinet) {
            return jobDialogs(this, cabinet);
        };
    fCore = std::make_unique<CabinetCore>(std::move(coreDialogs), std::move(trayIcon), clock, this);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(ui->Show1);
    PopupMenu1->addAction(ui->Close1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ui->Close2);

    TrayIcon &tray = fCore->Tray();
    tray.setIcon(windowIcon());
    tray.setToolTip(CabinetCaption);
    tray.setContextMenu(PopupMenu1);
    tray.show();

    connect(fCore.get(), &CabinetCore::StateChanged, this, &TfrmQueue::followCore);
    connect(fCore.get(), &CabinetCore::MinimizeDue, this, &TfrmQueue::minimizeTimerTimer);
    connect(fCore.get(), &CabinetCore::ButtonsDue, this, &TfrmQueue::EnableDisableButtons);
    connect(fCore.get(), &CabinetCore::HideRequested, this, &TfrmQueue::hideIntoTray);
    connect(ui->btnRefresh, &QAction::triggered, this, &TfrmQueue::getStatusTimerTimer);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmQueue::Button1Click);
    connect(ui->Show1, &QAction::triggered, this, &TfrmQueue::TrayIconDblClick);
    connect(ui->Close1, &QAction::triggered, this, &TfrmQueue::Close1Click);
    connect(ui->Close2, &QAction::triggered, this, &TfrmQueue::Close2Click);
    connect(&tray, &TrayIcon::doubleClicked, this, &TfrmQueue::TrayIconDblClick);
    connect(&tray, &TrayIcon::messageClicked, this, &TfrmQueue::TrayIconDblClick);
    // Shown from the tray is an opening; restored after a minimise is not, and the list keeps
    // its selection.
    connect(new WindowOpening(this), &WindowOpening::opened, this,
            [this] { RunGuarded(this, [this] { FormShow(); }); });

    FormCreate();
}

TfrmQueue::~TfrmQueue() = default;

void TfrmQueue::FormCreate()
{
    ui->ListBox1->setModel(&fCore->Jobs());
    ui->ListView1->setIconSize(QSize(16, 16));
    fCore->FaxList().SetStatusIcons(StatusIcons());
    ui->ListView1->setModel(&fCore->FaxList());
    // The narrow last column carries each row's key and is in effect hidden.
    QHeaderView *header = ui->ListView1->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(1);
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
    connect(ui->NoticeDismiss, &QPushButton::clicked, fCore.get(), &CabinetCore::DismissNotice);
    followCore();
}

void TfrmQueue::followCore()
{
    ui->Show1->setEnabled(fCore->ShowAllowed());
    ui->btnRefresh->setEnabled(fCore->RefreshAllowed());
    // A poll under way keeps Resend off until it ends.
    if (fCore->PollRunning())
        ui->ResendButton->setEnabled(false);
    ui->NoticeLabel->setText(fCore->Notice());
    ui->NoticePanel->setVisible(!fCore->Notice().isEmpty());
    EnableDisableButtons();
}

void TfrmQueue::FormShow()
{
    TranslateForm(this);
    fCore->FillFaxList();
}

void TfrmQueue::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Every time the window is on screen again, an opening or a restore: the buttons follow the
    // list while it is.
    EnableDisableButtons();
    fCore->WindowShown();
}

void TfrmQueue::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    fCore->WindowHidden();
}

void TfrmQueue::EnableDisableButtons()
{
    if (!isVisible())
        return;
    const CabinetCommands::Enabled enabled = fCore->ButtonStates(selectedRow());
    ui->ResendButton->setEnabled(enabled.resend);
    ui->DeleteAllButton->setEnabled(enabled.deleteAll);
    ui->btnDeleteFax->setEnabled(enabled.deleteFax);
    ui->ExportButton->setEnabled(enabled.exportList);
    ui->btnViewFax->setEnabled(enabled.viewFax);
    ui->btnSettings->setEnabled(enabled.settings);
    ui->btnViewCP->setEnabled(fCoverNoteForm != nullptr);
    QList<int> selected;
    for (const QModelIndex &index : ui->ListView1->selectionModel()->selectedRows())
        selected.append(index.row());
    ui->btnReport->setEnabled(fCore->ReportAllowed(selected));
}

int TfrmQueue::selectedRow() const
{
    const QModelIndexList rows = ui->ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void TfrmQueue::DeleteAllButtonClick()
{
    fCore->DeleteAllButtonClick();
    EnableDisableButtons();
}

void TfrmQueue::btnDeleteFaxClick()
{
    fCore->btnDeleteFaxClick(selectedRow());
    EnableDisableButtons();
}

void TfrmQueue::ExportButtonClick()
{
    fCore->ExportButtonClick();
}

void TfrmQueue::btnViewFaxClick()
{
    fCore->btnViewFaxClick(selectedRow());
}

void TfrmQueue::ResendButtonClick()
{
    fCore->ResendButtonClick(selectedRow());
}

void TfrmQueue::btnViewCPClick()
{
    if (!fCoverNoteForm)
        return;
    fCore->btnViewCPClick(selectedRow(),
                          [this](const QStringList &lines) { fCoverNoteForm->ViewNote(lines); });
}

void TfrmQueue::btnReportClick()
{
    fCore->btnReportClick(selectedRow());
    EnableDisableButtons();
}

void TfrmQueue::btnSettingsClick()
{
    TfrmSettings settings(this, &ConnectionCheckTest::make);
    settings.exec();
}

void TfrmQueue::getStatusTimerTimer()
{
    fCore->getStatusTimerTimer();
}

void TfrmQueue::ReceivedBIFile(const QString &FileName)
{
    fCore->ReceivedBIFile(FileName);
}

void TfrmQueue::closeEvent(QCloseEvent *event)
{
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
    if (answer == QMessageBox::Yes)
        canClose = true;
    close();
}

void TfrmQueue::TrayIconDblClick()
{
    if (!ui->Show1->isEnabled())
        return;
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
    if (fCore->Tray().isAvailable())
        hide();
    else
        showMinimized();
}
