#pragma once

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <memory>

class QMenu;
class TTrayIcon;

namespace Ui {
class TfrmQueue;
}

// The Fax File Cabinet: the application's main window. It lives in the tray; closing it only
// hides it, and the program ends through the tray menu's confirmed "Exit".
class TfrmQueue : public QMainWindow
{
    Q_OBJECT
public:
    // The tray icon is the system's unless a test hands in its own.
    explicit TfrmQueue(QWidget *parent = nullptr, std::unique_ptr<TTrayIcon> trayIcon = {});
    ~TfrmQueue() override;

    // A print job file handed over by a program start (on the main thread).
    void ReceivedBIFile(const QString &FileName);

    void ShowTrayBalloon(const QString &title, const QString &text);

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
    void hideIntoTray();

    std::unique_ptr<Ui::TfrmQueue> ui;
    std::unique_ptr<TTrayIcon> fTrayIcon;
    QMenu *PopupMenu1 = nullptr;
    bool useSSL = true;
};
