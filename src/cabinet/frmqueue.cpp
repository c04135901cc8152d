#include "frmqueue.h"

#include "ui_frmqueue.h"

#include "cabinet/cabinetcommands.h"
#include "cabinet/faxlistmodel.h"
#include "cabinet/faxregister.h"
#include "cabinet/jobdialogs.h"
#include "cabinet/jobintake.h"
#include "cabinet/jobqueue.h"
#include "cabinet/jobscheduler.h"
#include "cabinet/savefaxinfo.h"
#include "cabinet/statuspoll.h"
#include "cabinet/trayicon.h"
#include "common/folders.h"
#include "common/printspool.h"
#include "common/velquinerror.h"
#include "dialogs/frmsettings.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/textoncvfrm.h"
#include "dialogs/windowopening.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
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

const QString PreparingText = QStringLiteral("Preparing %1 for faxing ...");

// The status pictures, in the order of Status.ini's ImageIndex.
QList<QIcon> StatusIcons()
{
    QList<QIcon> icons;
    for (const char *name : {"st0-progress", "st1-sent", "st2-failed", "st3-noserver",
                             "st4-unauthorised", "st5-broadcast"})
        icons.append(QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name))));
    return icons;
}

} // namespace

TfrmQueue::TfrmQueue(QWidget *parent, std::unique_ptr<TTrayIcon> trayIcon, Clock &clock)
    : QMainWindow(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmQueue>()),
      fTrayIcon(trayIcon ? std::move(trayIcon) : std::make_unique<TSystemTrayIcon>())
{
    ui->setupUi(this);
    fJobs = std::make_unique<TJobQueue>(ui->ListBox1);
    fIntake = std::make_unique<TJobIntake>(*fJobs, clock);
    fScheduler = std::make_unique<TJobScheduler>(*fJobs);
    setFixedSize(ClientWidth, ClientHeight);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    QGuiApplication::primaryScreen()->availableGeometry()));
    setWindowIcon(QIcon(QStringLiteral(":/icons/velquin.png")));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(ui->Show1);
    PopupMenu1->addAction(ui->Close1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ui->Close2);

    fTrayIcon->setIcon(windowIcon());
    fTrayIcon->setToolTip(CabinetCaption);
    fTrayIcon->setContextMenu(PopupMenu1);
    fTrayIcon->show();

    minimizeTimer = clock.createTimer([this] { minimizeTimerTimer(); });
    getStatusTimer = clock.createTimer([this] { getStatusTimerTimer(); });
    sendFaxTimer = clock.createTimer([this] { sendFaxTimerTimer(); });
    enableButtonsTimer = clock.createTimer([this] { EnableDisableButtons(); });
    minimizeTimer->setInterval(50);
    getStatusTimer->setInterval(30000);
    sendFaxTimer->setInterval(1000);
    enableButtonsTimer->setInterval(500);

    // The cabinet cannot be brought up while a job's dialogs are open, and no other job is
    // served meanwhile.
    connect(fScheduler.get(), &TJobScheduler::TurnStarted, this, [this] {
        ui->Show1->setEnabled(false);
        sendFaxTimer->stop();
        getStatusTimer->stop();
    });
    connect(fScheduler.get(), &TJobScheduler::TurnEnded, this, [this] {
        ui->Show1->setEnabled(true);
        sendFaxTimer->start();
        getStatusTimer->start();
    });
    connect(fScheduler.get(), &TJobScheduler::Failed, this,
            [this](const QString &message) { ShowException(this, VelquinError(message)); });
    connect(fIntake.get(), &TJobIntake::Failed, this,
            [this](const QString &message) { ShowException(this, VelquinError(message)); });
    connect(fIntake.get(), &TJobIntake::Preparing, this, [this](const QString &DocName) {
        ShowTrayBalloon(CabinetCaption,
                        GetLangMessage(PreparingText, QStringLiteral("PreparingDocument"))
                            .arg(QFileInfo(DocName).completeBaseName()));
    });
    connect(ui->btnRefresh, &QAction::triggered, this, &TfrmQueue::getStatusTimerTimer);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmQueue::Button1Click);
    connect(ui->Show1, &QAction::triggered, this, &TfrmQueue::TrayIconDblClick);
    connect(ui->Close1, &QAction::triggered, this, &TfrmQueue::Close1Click);
    connect(ui->Close2, &QAction::triggered, this, &TfrmQueue::Close2Click);
    connect(fTrayIcon.get(), &TTrayIcon::doubleClicked, this, &TfrmQueue::TrayIconDblClick);
    connect(fTrayIcon.get(), &TTrayIcon::messageClicked, this, &TfrmQueue::TrayIconDblClick);
    // Shown from the tray is an opening; restored after a minimise is not, and the list keeps
    // its selection.
    connect(new WindowOpening(this), &WindowOpening::opened, this,
            [this] { RunGuarded(this, [this] { FormShow(); }); });

    FormCreate();
}

TfrmQueue::~TfrmQueue() = default;

void TfrmQueue::FormCreate()
{
    minimizeTimer->start();
    getStatusTimer->stop();
    getStatusTimer->setInterval(60000);
    sendFaxTimer->stop();
    enableButtonsTimer->stop();

    Folders::CheckDataFolders();
    canClose = false;

    ui->ListView1->setIconSize(QSize(16, 16));
    fFaxList = new TFaxListModel(Folders::ProgramDir() + u"ini/Status.ini", this);
    fFaxList->SetStatusIcons(StatusIcons());
    ui->ListView1->setModel(fFaxList);
    // The narrow last column carries each row's key and is in effect hidden.
    QHeaderView *header = ui->ListView1->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(1);
    const int widths[] = {120, 200, 120, 135, 3};
    for (int column = 0; column < 5; ++column)
        ui->ListView1->setColumnWidth(column, widths[column]);

    fFaxData = std::make_unique<TFaxRegister>(FaxDataFilePath());
    fStatusPoll =
        new TStatusPoll(*fFaxData, *fFaxList, *this, Folders::ProgramDir() + u"ini/Status.ini",
                        &ReadInstallationConnectionSettings, this);
    connect(fStatusPoll, &TStatusPoll::Failed, this,
            [this](const QString &message) { ShowException(this, VelquinError(message)); });
    connect(fStatusPoll, &TStatusPoll::Finished, this, &TfrmQueue::statusPollFinished);
    // A register that cannot be opened is shown, and the cabinet runs on without one: print jobs
    // are still taken in, and recording a fax tries the register again.
    RunGuarded(this, [this] { LoadFaxData(); });

    fCommands = std::make_unique<TCabinetCommands>(*fFaxData, *fFaxList, Folders::DataDir(),
                                                   Folders::ProgramDir() + u"ini/Status.ini",
                                                   *getStatusTimer, this);
    connect(ui->DeleteAllButton, &QAction::triggered, this, &TfrmQueue::DeleteAllButtonClick);
    connect(ui->btnDeleteFax, &QAction::triggered, this, &TfrmQueue::btnDeleteFaxClick);
    connect(ui->ExportButton, &QAction::triggered, this, &TfrmQueue::ExportButtonClick);
    connect(ui->btnViewFax, &QAction::triggered, this, &TfrmQueue::btnViewFaxClick);
    connect(ui->btnSettings, &QAction::triggered, this, &TfrmQueue::btnSettingsClick);
    connect(ui->ResendButton, &QAction::triggered, this, &TfrmQueue::ResendButtonClick);
    connect(ui->btnViewCP, &QAction::triggered, this, &TfrmQueue::btnViewCPClick);
    connect(ui->ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmQueue::EnableDisableButtons);
}

void TfrmQueue::LoadFaxData()
{
    // The register load ends by starting the background timers, also when it fails.
    const auto startTimers = qScopeGuard([this] {
        minimizeTimer->start();
        sendFaxTimer->start();
        getStatusTimer->start();
        // Refresh has nothing to ask about without a register; a later poll turns it on again.
        ui->btnRefresh->setEnabled(fFaxData->IsOpen());
    });
    fFaxData->LoadFaxData();
}

void TfrmQueue::FormShow()
{
    TranslateForm(this);
    FillFaxList();
}

void TfrmQueue::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Every time the window is on screen again, an opening or a restore: the buttons follow the
    // list while it is.
    EnableDisableButtons();
    enableButtonsTimer->start();
}

void TfrmQueue::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    enableButtonsTimer->stop();
}

void TfrmQueue::EnableDisableButtons()
{
    if (!isVisible())
        return;
    const TCabinetCommands::Enabled enabled =
        fCommands->EnableDisableButtons(fFaxData->IsOpen(), fFaxList->rowCount(), selectedRow());
    // A poll under way keeps Resend off until it ends.
    ui->ResendButton->setEnabled(enabled.resend && !fStatusPoll->IsRunning());
    ui->DeleteAllButton->setEnabled(enabled.deleteAll);
    ui->btnDeleteFax->setEnabled(enabled.deleteFax);
    ui->ExportButton->setEnabled(enabled.exportList);
    ui->btnViewFax->setEnabled(enabled.viewFax);
    ui->btnSettings->setEnabled(enabled.settings);
    ui->btnViewCP->setEnabled(fCoverNoteForm != nullptr);
}

int TfrmQueue::selectedRow() const
{
    const QModelIndexList rows = ui->ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void TfrmQueue::DeleteAllButtonClick()
{
    RunGuarded(this, [this] {
        if (!fCommands->DeleteAllButtonClick())
            return;
        // The register opens anew as at start-up, and the background timers start with it.
        minimizeTimer->start();
        sendFaxTimer->start();
    });
    EnableDisableButtons();
}

void TfrmQueue::btnDeleteFaxClick()
{
    RunGuarded(this, [this] { fCommands->btnDeleteFaxClick(selectedRow()); });
    EnableDisableButtons();
}

void TfrmQueue::ExportButtonClick()
{
    RunGuarded(this, [this] { fCommands->ExportButtonClick(); });
}

void TfrmQueue::btnViewFaxClick()
{
    RunGuarded(this, [this] { fCommands->btnViewFaxClick(selectedRow()); });
}

void TfrmQueue::ResendButtonClick()
{
    // The resend is a turn like a print job's: "Show", the job timer and the status poll rest
    // until its dialogs close, so no other Send Fax dialog opens over it.
    RunGuarded(this, [this] {
        fCommands->ResendButtonClick(selectedRow(), [this](const QString &correlation) {
            fScheduler->StartResend(correlation);
        });
    });
}

void TfrmQueue::btnViewCPClick()
{
    if (!fCoverNoteForm)
        return;
    RunGuarded(this, [this] {
        fCommands->btnViewCPClick(selectedRow(),
                                  [this](const QStringList &lines) { fCoverNoteForm->ViewNote(lines); });
    });
}

void TfrmQueue::setCoverNoteForm(TTextOnCVFrm *form)
{
    fCoverNoteForm = form;
    EnableDisableButtons();
}

void TfrmQueue::btnSettingsClick()
{
    TfrmSettings settings(this);
    settings.exec();
}

void TfrmQueue::FillFaxList()
{
    fFaxList->Fill(*fFaxData);
}

void TfrmQueue::saveFaxInfo(const FaxRecord &record, const QString &messagetext)
{
    FaxRecord stamped = record;
    stamped.submitted = QDateTime::currentDateTime();
    SaveFaxInfo(*fFaxData, *fFaxList, *this, stamped, messagetext);
}

std::optional<FaxRecord> TfrmQueue::FindFax(const QString &correlation)
{
    const std::optional<TFaxRegister::RowId> id = fFaxData->FindByCorrelation(correlation);
    const FaxRecord *record = id ? fFaxData->Record(*id) : nullptr;
    if (!record)
        return std::nullopt;
    return *record;
}

void TfrmQueue::HideCabinet()
{
    hide();
}

void TfrmQueue::closeEvent(QCloseEvent *event)
{
    hide();
    if (canClose) {
        event->accept();
        QCoreApplication::quit();
    } else {
        event->ignore();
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
    minimizeTimer->stop();
    hideIntoTray();
}

void TfrmQueue::hideIntoTray()
{
    // Without a tray there would be no way to bring a hidden window back: minimise instead.
    if (fTrayIcon->isAvailable())
        hide();
    else
        showMinimized();
}

void TfrmQueue::setJobDialogs(std::unique_ptr<TJobDialogs> dialogs)
{
    fScheduler->setJobDialogs(std::move(dialogs));
}

void TfrmQueue::ReceivedBIFile(const QString &FileName)
{
    // The printer hands a job over while a starting server instance takes the same job from the
    // print spool: one of the two finds it taken.
    if (fIntake->Receiving(FileName) || PrintSpool::IsTaken(FileName))
        return;
    const TPrintJob &job = fIntake->Receive(FileName);
    Correlation = job.Correlation;
    APFImageName = job.APFImageName;
}

void TfrmQueue::sendFaxTimerTimer()
{
    fScheduler->ServeHead();
}

void TfrmQueue::getStatusTimerTimer()
{
    if (!fFaxData->IsOpen() || fStatusPoll->IsRunning())
        return;
    getStatusTimer->stop();
    ui->ResendButton->setEnabled(false);
    ui->btnRefresh->setEnabled(false);
    fStatusPoll->Start();
}

void TfrmQueue::statusPollFinished()
{
    getStatusTimer->start();
    ui->btnRefresh->setEnabled(true);
    EnableDisableButtons();
}

void TfrmQueue::ShowTrayBalloon(const QString &title, const QString &text)
{
    fTrayIcon->showMessage(title, text, ITrayBalloons::TimeoutMs);
}
