#include "cabinetcore.h"

#include "cabinet/faxlistmodel.h"
#include "cabinet/jobdialogs.h"
#include "cabinet/jobintake.h"
#include "cabinet/jobqueue.h"
#include "cabinet/jobscheduler.h"
#include "cabinet/reportwriter.h"
#include "cabinet/savefaxinfo.h"
#include "cabinet/statuspoll.h"
#include "cabinet/trayicon.h"
#include "common/folders.h"
#include "common/printspool.h"
#include "common/velquinerror.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "register/faxregister.h"
#include "register/statuscaptions.h"
#include "sending/connectionsettings.h"

#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

const QString CabinetCaption = QStringLiteral("Fax File Cabinet");
const QString PreparingText = QStringLiteral("Preparing %1 for faxing ...");
const QString DamagedRegisterText =
    QStringLiteral("The list of sent faxes could not be read from %1 (%2), so it starts empty. "
                   "The old file was kept as %3.");
const QString DamagedRegisterTitle = QStringLiteral("The list of sent faxes could not be read");
const QString DamagedRegisterBalloon =
    QStringLiteral("It starts empty. The old file was kept as %1.");

} // namespace

CabinetCore::CabinetCore(JobDialogsFactory jobDialogs, std::unique_ptr<TrayIcon> trayIcon,
                         Clock &clock, QWidget *dialogParent, QObject *parent)
    : QObject(parent), fDialogParent(dialogParent),
      fTrayIcon(trayIcon ? std::move(trayIcon) : MakeTrayIcon()),
      minimizeTimer(clock.createTimer([this] { minimizeTimerTimer(); })),
      getStatusTimer(clock.createTimer([this] { getStatusTimerTimer(); })),
      sendFaxTimer(clock.createTimer([this] { sendFaxTimerTimer(); })),
      enableButtonsTimer(clock.createTimer([this] { Q_EMIT ButtonsDue(); })),
      fJobs(std::make_unique<JobQueue>())
{
    fIntake = std::make_unique<JobIntake>(*fJobs, clock);
    fScheduler = std::make_unique<JobScheduler>(*fJobs, jobDialogs ? jobDialogs(*this) : nullptr);
    minimizeTimer->setInterval(50);
    getStatusTimer->setInterval(60000);
    sendFaxTimer->setInterval(1000);
    enableButtonsTimer->setInterval(500);
    minimizeTimer->start();

    // The cabinet cannot be brought up while a job's dialogs are open, and no other job is
    // served meanwhile.
    connect(fScheduler.get(), &JobScheduler::TurnStarted, this, [this] {
        sendFaxTimer->stop();
        getStatusTimer->stop();
        Q_EMIT StateChanged();
    });
    connect(fScheduler.get(), &JobScheduler::TurnEnded, this, [this] {
        sendFaxTimer->start();
        getStatusTimer->start();
        Q_EMIT StateChanged();
    });
    connect(fScheduler.get(), &JobScheduler::Failed, this, &CabinetCore::showError);
    connect(fIntake.get(), &JobIntake::Failed, this, &CabinetCore::showError);
    connect(fIntake.get(), &JobIntake::Preparing, this, [this](const QString &DocName) {
        ShowTrayBalloon(CabinetCaption,
                        GetLangMessage(PreparingText, QStringLiteral("PreparingDocument"))
                            .arg(QFileInfo(DocName).completeBaseName()));
    });

    Folders::checkDataFolders();
    fFaxData = std::make_unique<FaxRegister>(faxDataFilePath());
    connect(fFaxData.get(), &FaxRegister::damagedFileKept, this, &CabinetCore::registerDamaged);
    fFaxList = new FaxListModel(*fFaxData, statusIniPath(), this);
    fStatusPoll = new StatusPoll(*fFaxData, *this, statusIniPath(),
                                 &ReadInstallationConnectionSettings, clock, this);
    connect(fStatusPoll, &StatusPoll::Failed, this, &CabinetCore::showError);
    connect(fStatusPoll, &StatusPoll::Finished, this, &CabinetCore::statusPollFinished);
    RunGuarded(fDialogParent, [this] { LoadFaxData(); });

    fCommands = std::make_unique<CabinetCommands>(*fFaxData, *fFaxList, Folders::DataDir(),
                                                  statusIniPath(), *getStatusTimer, fDialogParent);
    fReportWriter = new ReportWriter(this);
    connect(fReportWriter, &ReportWriter::Finished, this,
            [this](const QString &, const QString &error) {
                if (!error.isEmpty())
                    showError(error);
                Q_EMIT ReportWritten();
                Q_EMIT ButtonsDue();
            });
    connect(fCommands.get(), &CabinetCommands::Failed, this, &CabinetCore::showError,
            Qt::QueuedConnection);
    connect(fCommands.get(), &CabinetCommands::ExportWritten, this, &CabinetCore::ExportWritten);
    // The register is saved in the background: a save that fails is shown once it has. A poll
    // round gathers the failures of its answers into one message at its end.
    connect(fFaxData.get(), &FaxRegister::writeFailed, this, [this](const QString &message) {
        if (!fStatusPoll->IsRunning())
            QMetaObject::invokeMethod(
                this, [this, message] { showError(message); }, Qt::QueuedConnection);
    });
}

CabinetCore::~CabinetCore() = default;

void CabinetCore::showError(const QString &message)
{
    ShowException(fDialogParent, VelquinError(message));
}

void CabinetCore::registerDamaged(const QString &keptAs, const QString &reason)
{
    fNotice = GetLangMessage(DamagedRegisterText, QStringLiteral("DamagedRegister"))
                  .arg(fFaxData->fileName(), reason, keptAs);
    Q_EMIT StateChanged();
    // At start-up the window has not set up the tray icon yet, and a balloon shown now would not
    // appear: it waits for the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, keptAs] {
            ShowTrayBalloon(
                GetLangMessage(DamagedRegisterTitle, QStringLiteral("DamagedRegisterTitle")),
                GetLangMessage(DamagedRegisterBalloon, QStringLiteral("DamagedRegisterBalloon"))
                    .arg(keptAs));
        },
        Qt::QueuedConnection);
}

void CabinetCore::DismissNotice()
{
    fNotice.clear();
    Q_EMIT StateChanged();
}

void CabinetCore::LoadFaxData()
{
    const auto startTimers = qScopeGuard([this] {
        minimizeTimer->start();
        sendFaxTimer->start();
        getStatusTimer->start();
        // Refresh has nothing to ask about without a register; a later poll turns it on again.
        fRefreshAllowed = fFaxData->isOpen();
        Q_EMIT StateChanged();
    });
    fFaxData->LoadFaxData();
}

void CabinetCore::FillFaxList()
{
    // The list follows the register row by row: only its texts may have changed.
    fFaxList->Refresh();
}

const TPrintJob *CabinetCore::ReceivedBIFile(const QString &FileName)
{
    // The printer hands a job over while a starting server instance takes the same job from the
    // print spool, or several starts hand over the same job at once: all but one find it taken.
    if (fIntake->Receiving(FileName) || PrintSpool::isTaken(FileName))
        return nullptr;
    return &fIntake->Receive(FileName);
}

void CabinetCore::saveFaxInfo(const FaxRecord &record, const QString &messagetext)
{
    FaxRecord stamped = record;
    stamped.submitted = QDateTime::currentDateTime();
    SaveFaxInfo(*fFaxData, *this, stamped, messagetext);
}

std::optional<FaxRecord> CabinetCore::findFax(const QString &correlation)
{
    const std::optional<FaxRegister::RowId> id = fFaxData->findByCorrelation(correlation);
    return id ? fFaxData->record(*id) : std::nullopt;
}

void CabinetCore::hideCabinet()
{
    Q_EMIT HideRequested();
}

void CabinetCore::ShowTrayBalloon(const QString &title, const QString &text)
{
    fTrayIcon->showMessage(title, text, TrayBalloons::TimeoutMs);
}

void CabinetCore::minimizeTimerTimer()
{
    minimizeTimer->stop();
    Q_EMIT MinimizeDue();
}

void CabinetCore::sendFaxTimerTimer()
{
    fScheduler->ServeHead();
}

void CabinetCore::getStatusTimerTimer()
{
    if (!fFaxData->isOpen() || fStatusPoll->IsRunning())
        return;
    getStatusTimer->stop();
    fRefreshAllowed = false;
    fStatusPoll->Start();
    Q_EMIT StateChanged();
}

void CabinetCore::statusPollFinished()
{
    getStatusTimer->start();
    fRefreshAllowed = true;
    Q_EMIT StateChanged();
}

bool CabinetCore::ShowAllowed() const
{
    return !fScheduler->InTurn();
}

bool CabinetCore::PollRunning() const
{
    return fStatusPoll->IsRunning();
}

CabinetCommands::Enabled CabinetCore::ButtonStates(int selectedRow) const
{
    CabinetCommands::Enabled enabled =
        fCommands->EnableDisableButtons(fFaxData->isOpen(), fFaxList->rowCount(), selectedRow);
    enabled.resend = enabled.resend && !fStatusPoll->IsRunning();
    return enabled;
}

void CabinetCore::WindowShown()
{
    enableButtonsTimer->start();
}

void CabinetCore::WindowHidden()
{
    enableButtonsTimer->stop();
}

void CabinetCore::btnDeleteFaxClick(int selectedRow)
{
    RunGuarded(fDialogParent, [&] { fCommands->btnDeleteFaxClick(selectedRow); });
}

void CabinetCore::DeleteAllButtonClick()
{
    RunGuarded(fDialogParent, [this] {
        if (!fCommands->DeleteAllButtonClick())
            return;
        minimizeTimer->start();
        sendFaxTimer->start();
    });
}

void CabinetCore::ExportButtonClick()
{
    RunGuarded(fDialogParent, [this] { fCommands->ExportButtonClick(); });
}

void CabinetCore::btnViewFaxClick(int selectedRow)
{
    RunGuarded(fDialogParent, [&] { fCommands->btnViewFaxClick(selectedRow); });
}

bool CabinetCore::ReportAllowed(const QList<int> &selectedRows) const
{
    return !fReportWriter->IsRunning() &&
           fCommands->ReportAllowed(fFaxData->isOpen(), selectedRows);
}

bool CabinetCore::ReportRunning() const
{
    return fReportWriter->IsRunning();
}

void CabinetCore::btnReportClick(int selectedRow)
{
    if (fReportWriter->IsRunning())
        return;
    RunGuarded(fDialogParent, [&] {
        if (std::optional<CabinetCommands::ReportOrder> order =
                fCommands->btnReportClick(selectedRow)) {
            fReportWriter->Start(order->report, order->fileName);
            Q_EMIT ButtonsDue();
        }
    });
}

void CabinetCore::ResendButtonClick(int selectedRow)
{
    RunGuarded(fDialogParent, [&] {
        fCommands->ResendButtonClick(selectedRow, [this](const QString &correlation) {
            fScheduler->StartResend(correlation);
        });
    });
}

void CabinetCore::btnViewCPClick(int selectedRow,
                                 const std::function<void(const QStringList &)> &view)
{
    RunGuarded(fDialogParent, [&] { fCommands->btnViewCPClick(selectedRow, view); });
}
