#include "frmqueue.h"

#include "ui_frmqueue.h"

#include "cabinet/trayicon.h"
#include "common/folders.h"
#include "common/inifile.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>

namespace {

const QString CabinetCaption = QStringLiteral("Fax File Cabinet");
constexpr int ClientWidth = 577;
constexpr int ClientHeight = 308;

const QString CloseApplicationText =
    QStringLiteral("If you close this application you will not be able to send any \r\nfaxes. "
                   "\r\nAre you sure you want to close this application?");

} // namespace

TfrmQueue::TfrmQueue(QWidget *parent, std::unique_ptr<TTrayIcon> trayIcon)
    : QMainWindow(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                              | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmQueue>()),
      fTrayIcon(trayIcon ? std::move(trayIcon) : std::make_unique<TSystemTrayIcon>())
{
    ui->setupUi(this);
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

    auto *model = new QStandardItemModel(0, 5, this);
    model->setHorizontalHeaderLabels({QStringLiteral("Status"), QStringLiteral("To"),
                                      QStringLiteral("Subject"), QStringLiteral("Date"),
                                      QStringLiteral("Correlation")});
    ui->ListView1->setModel(model);
    // The narrow last column carries each row's key and is in effect hidden.
    QHeaderView *header = ui->ListView1->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(1);
    const int widths[] = {120, 200, 120, 135, 3};
    for (int column = 0; column < 5; ++column)
        ui->ListView1->setColumnWidth(column, widths[column]);

    // The register load ends by starting the background timers.
    getStatusTimer.start();
    sendFaxTimer.start();
    enableButtonsTimer.start();
}

void TfrmQueue::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    RunGuarded(this, [this] { FormShow(); });
}

void TfrmQueue::FormShow()
{
    TranslateForm(this);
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

void TfrmQueue::ReceivedBIFile(const QString &FileName)
{
    ui->ListBox1->addItem(FileName);
}

void TfrmQueue::ShowTrayBalloon(const QString &title, const QString &text)
{
    fTrayIcon->showMessage(title, text, 3000);
}
