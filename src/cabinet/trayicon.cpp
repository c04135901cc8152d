/*
 * Puts QSystemTrayIcon behind TrayIcon, passing each call to one owned icon and turning its
 * signals into TrayIcon's. MakeTrayIcon picks this icon or DesktopNotifications, depending on
 * whether a system tray is available when it is called.
 */
#include "trayicon.h"

#include "cabinet/desktopnotifications.h"

SystemTrayIcon::SystemTrayIcon(QObject *parent)
    : TrayIcon(parent), m_icon(new QSystemTrayIcon(this))
{
    // Only a double click is passed on; every other activation reason is dropped.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            Q_EMIT doubleClicked();
    });
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TrayIcon::messageClicked);
}

bool SystemTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayIcon::setIcon(const QIcon &icon)
{
    m_icon->setIcon(icon);
}

void SystemTrayIcon::setToolTip(const QString &hint)
{
    m_icon->setToolTip(hint);
}

void SystemTrayIcon::setContextMenu(QMenu *menu)
{
    m_icon->setContextMenu(menu);
}

void SystemTrayIcon::show()
{
    m_icon->show();
}

void SystemTrayIcon::showMessage(const QString &title, const QString &text, int timeoutMs)
{
    // Every balloon uses the Information icon.
    m_icon->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
}

std::unique_ptr<TrayIcon> MakeTrayIcon()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return std::make_unique<SystemTrayIcon>();
    // Without a system tray, balloons go out as desktop notifications instead.
    return std::make_unique<DesktopNotifications>();
}
