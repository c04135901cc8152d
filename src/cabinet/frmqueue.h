#pragma once

#include "cabinet/trayballoons.h"
#include "sending/cabinetlink.h"

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <memory>

class QMenu;
class TFaxListModel;
class TFaxRegister;
class TJobDialogs;
class TPrintJob;
class TJobQueue;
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
    // The tray icon is the system's unless a test hands in its own.
    explicit TfrmQueue(QWidget *parent = nullptr, std::unique_ptr<TTrayIcon> trayIcon = {});
    ~TfrmQueue() override;

    // A print job file handed over by a program start (on the main thread): the printed TIFF
    // becomes the job's fax image, both input files are deleted and the job is queued. Throws
    // VelquinError when an input file cannot be deleted; the job is then dropped.
    void ReceivedBIFile(const QString &FileName);

    // The dialogs a job's turn opens.
    void setJobDialogs(std::unique_ptr<TJobDialogs> dialogs);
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

    QTimer minimizeTimer;
    QTimer getStatusTimer;
    QTimer sendFaxTimer;
    QTimer enableButtonsTimer;

    TTrayIcon *TrayIcon() const { return fTrayIcon.get(); }

protected:
    void showEvent(QShowEvent *event) override;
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
    void serveHeadJob(TPrintJob &job);
    void jobServed();
    void hideIntoTray();

    std::unique_ptr<Ui::TfrmQueue> ui;
    std::unique_ptr<TTrayIcon> fTrayIcon;
    std::unique_ptr<TJobQueue> fJobs;
    std::unique_ptr<TFaxRegister> fFaxData;
    TFaxListModel *fFaxList = nullptr;
    std::unique_ptr<TJobDialogs> fJobDialogs;
    QMenu *PopupMenu1 = nullptr;
    bool useSSL = true;
};
