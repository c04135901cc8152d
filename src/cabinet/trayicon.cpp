#include "trayicon.h"

#include "cabinet/desktopnotifications.h"

SystemTrayIcon::SystemTrayIcon(QObject *parent) : TrayIcon(parent), fIcon(new QSystemTrayIcon(this))
{
    connect(fIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            Q_EMIT doubleClicked();
    });
    connect(fIcon, &QSystemTrayIcon::messageClicked, this, &TrayIcon::messageClicked);
}

bool SystemTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayIcon::setIcon(const QIcon &icon)
{
    fIcon->setIcon(icon);
}

void SystemTrayIcon::setToolTip(const QString &hint)
{
    fIcon->setToolTip(hint);
}

void SystemTrayIcon::setContextMenu(QMenu *menu)
{
    fIcon->setContextMenu(menu);
}

void SystemTrayIcon::show()
{
    fIcon->show();
}

void SystemTrayIcon::showMessage(const QString &title, const QString &text, int timeoutMs)
{
    fIcon->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
}

std::unique_ptr<TrayIcon> MakeTrayIcon()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return std::make_unique<SystemTrayIcon>();
    return std::make_unique<DesktopNotifications>();
}
