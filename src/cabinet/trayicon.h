#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

// The cabinet's icon in the system tray, behind a small interface so tests can see balloons
// and click the icon without a desktop.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False on a desktop without a tray: hiding the window there would leave no way back.
    virtual bool isAvailable() const = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &hint) = 0;
    virtual void setContextMenu(QMenu *menu) = 0;
    virtual void show() = 0;
    virtual void showMessage(const QString &title, const QString &text, int timeoutMs) = 0;

Q_SIGNALS:
    void doubleClicked();
    void messageClicked();
};

// The real tray icon.
class SystemTrayIcon : public TrayIcon
{
    Q_OBJECT
public:
    explicit SystemTrayIcon(QObject *parent = nullptr);

    bool isAvailable() const override;
    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &hint) override;
    void setContextMenu(QMenu *menu) override;
    void show() override;
    void showMessage(const QString &title, const QString &text, int timeoutMs) override;

private:
    QSystemTrayIcon *m_icon;
};

// The tray icon chosen at start-up: the system's, or where the desktop has no tray, one whose
// balloons go out as desktop notifications (DesktopNotifications).
std::unique_ptr<TrayIcon> MakeTrayIcon();
