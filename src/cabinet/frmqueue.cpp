#include "frmqueue.h"

#include "ui_frmqueue.h"

#include "cabinet/faxlistmodel.h"
#include "cabinet/faxregister.h"
#include "cabinet/jobdialogs.h"
#include "cabinet/jobqueue.h"
#include "cabinet/savefaxinfo.h"
#include "cabinet/trayicon.h"
#include "common/correlation.h"
#include "common/folders.h"
#include "common/inifile.h"
#include "common/velquinerror.h"
#include "platform/globalatom.h"
#include "imaging/imgconv.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScopeGuard>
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
                             "st4-unauthorised", "st5-broadcast"})
        icons.append(QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name))));
    return icons;
}

} // namespace

TfrmQueue::TfrmQueue(QWidget *parent, std::unique_ptr<TTrayIcon> trayIcon)
    : QMainWindow(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                              | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmQueue>()),
      fTrayIcon(trayIcon ? std::move(trayIcon) : std::make_unique<TSystemTrayIcon>())
{
    ui->setupUi(this);
    fJobs = std::make_unique<TJobQueue>(ui->ListBox1);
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

    minimizeTimer.setObjectName(QStringLiteral("minimizeTimer"));
    getStatusTimer.setObjectName(QStringLiteral("getStatusTimer"));
    sendFaxTimer.setObjectName(QStringLiteral("sendFaxTimer"));
    enableButtonsTimer.setObjectName(QStringLiteral("enableButtonsTimer"));
    minimizeTimer.setInterval(50);
    getStatusTimer.setInterval(30000);
    sendFaxTimer.setInterval(1000);
    enableButtonsTimer.setInterval(500);

    connect(&minimizeTimer, &QTimer::timeout, this, &TfrmQueue::minimizeTimerTimer);
    connect(&sendFaxTimer, &QTimer::timeout, this, &TfrmQueue::sendFaxTimerTimer);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmQueue::Button1Click);
    connect(ui->Show1, &QAction::triggered, this, &TfrmQueue::TrayIconDblClick);
    connect(ui->Close1, &QAction::triggered, this, &TfrmQueue::Close1Click);
    connect(ui->Close2, &QAction::triggered, this, &TfrmQueue::Close2Click);
    connect(fTrayIcon.get(), &TTrayIcon::doubleClicked, this, &TfrmQueue::TrayIconDblClick);
    connect(fTrayIcon.get(), &TTrayIcon::messageClicked, this, &TfrmQueue::TrayIconDblClick);

    FormCreate();
}

TfrmQueue::~TfrmQueue() = default;

void TfrmQueue::FormCreate()
{
    useSSL = IniFile(Folders::ProgramDir() + u"ini/params.ini")
                 .readBool(QStringLiteral("COMM"), QStringLiteral("SSL"), true);

    minimizeTimer.start();
    getStatusTimer.stop();
    getStatusTimer.setInterval(60000);
    sendFaxTimer.stop();
    enableButtonsTimer.stop();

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
    // A register that cannot be opened is shown, and the cabinet runs on without one: print jobs
    // are still taken in, and recording a fax tries the register again.
    RunGuarded(this, [this] { LoadFaxData(); });
}

void TfrmQueue::LoadFaxData()
{
    // The register load ends by starting the background timers, also when it fails.
    const auto startTimers = qScopeGuard([this] {
        minimizeTimer.start();
        getStatusTimer.start();
        sendFaxTimer.start();
        enableButtonsTimer.start();
    });
    fFaxData->LoadFaxData();
}

void TfrmQueue::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    RunGuarded(this, [this] { FormShow(); });
}

void TfrmQueue::FormShow()
{
    TranslateForm(this);
    FillFaxList();
}

void TfrmQueue::FillFaxList()
{
    fFaxList->Fill(*fFaxData);
}

void TfrmQueue::saveFaxInfo(const QString &recip, const QString &subject, int status,
                            const QString &correlation, const QString &serverip, int cptype,
                            int drivertype, const QString &messagetext)
{
    SaveFaxInfo(*fFaxData, *fFaxList, *this, recip, subject, status, correlation, serverip,
                cptype, drivertype, messagetext);
}

std::optional<TFaxRow> TfrmQueue::FindFax(const QString &correlation)
{
    const std::optional<TFaxRegister::RowId> id = fFaxData->FindByCorrelation(correlation);
    if (!id)
        return std::nullopt;
    const FaxRecord *record = fFaxData->Record(*id);
    return TFaxRow{record->recip, record->subject, record->cptype};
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
    minimizeTimer.stop();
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
    fJobDialogs = std::move(dialogs);
}

void TfrmQueue::ReceivedBIFile(const QString &FileName)
{
    auto created = std::make_unique<TPrintJob>();
    created->DocName = FileName;
    Correlation = NewCorrelationId();
    APFImageName = Folders::DataDir() + u"temp/" + Correlation + u".TIF";
    created->FileName = FileName;
    created->Correlation = Correlation;
    created->APFImageName = APFImageName;
    TPrintJob &job = fJobs->Add(std::move(created));

    const QString printedTiff =
        IniReadString(FileName, QStringLiteral("TIFF"), QStringLiteral("File0"));
    // A failed conversion does not stop the job: its Send Fax dialog tells the user.
    if (printedTiff.isEmpty()) {
        job.ConversionError =
            QStringLiteral("The print job %1 names no printed document.").arg(FileName);
    } else {
        const FaxConversionResult converted = ConvertFileToFaxResult(printedTiff, job.APFImageName);
        if (!converted.ok)
            job.ConversionError = converted.errorString;
    }

    // A job whose files cannot be deleted is reported once and leaves the queue, so it never
    // holds back the jobs behind it.
    for (const QString &input : {FileName, printedTiff}) {
        QFile file(input);
        if (!input.isEmpty() && file.exists() && !file.remove()) {
            const QString reason = file.errorString();
            fJobs->Remove(job);
            throw VelquinError(QStringLiteral("Cannot delete %1: %2").arg(input, reason));
        }
    }

    if (TPrintJob *printing = fJobs->FirstInState(TState::Printing))
        fJobs->SetState(*printing, TState::Generated);
}

void TfrmQueue::sendFaxTimerTimer()
{
    if (fJobs->IsEmpty() || !fJobDialogs)
        return;
    getStatusTimer.stop();
    sendFaxTimer.stop();
    bool serving = false;
    RunGuarded(this, [this, &serving] {
        while (TPrintJob *head = fJobs->Head()) {
            if (head->State == TState::Sent) {
                fJobs->Remove(*head);
                continue;
            }
            if (head->State == TState::Generated) {
                serveHeadJob(*head);
                serving = true;
            }
            break; // one dialog per tick; a job still printing holds the ones behind it
        }
    });
    if (!serving)
        jobServed();
}

void TfrmQueue::serveHeadJob(TPrintJob &job)
{
    // The cabinet cannot be brought up while the job's dialogs are open.
    ui->Show1->setEnabled(false);
    job.JobAtom = GlobalAtoms::GlobalAddAtom(job.DocName + QChar(27) + job.FileName);
    fJobs->SetState(job, TState::Sent);

    // The dialogs get a copy: the queue may change while they are open.
    const TPrintJob served = job;
    fJobDialogs->CheckCredentials(this, [this, served](bool present) {
        auto finished = qScopeGuard([this] { jobServed(); });
        RunGuarded(this, [&] {
            if (present) {
                fJobDialogs->ShowSendFaxDialog(this, served);
                return;
            }
            fJobDialogs->ShowSettingsDialog(this);
            // Still without both credentials the job is dropped unsent.
            fJobDialogs->CheckCredentials(this, [this, served](bool nowPresent) {
                const auto finishedAgain = qScopeGuard([this] { jobServed(); });
                RunGuarded(this, [&] {
                    if (nowPresent)
                        fJobDialogs->ShowSendFaxDialog(this, served);
                });
            });
            finished.dismiss();
        });
    });
}

void TfrmQueue::jobServed()
{
    ui->Show1->setEnabled(true);
    sendFaxTimer.start();
    getStatusTimer.start();
}

void TfrmQueue::ShowTrayBalloon(const QString &title, const QString &text)
{
    fTrayIcon->showMessage(title, text, ITrayBalloons::TimeoutMs);
}
