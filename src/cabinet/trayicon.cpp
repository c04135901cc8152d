#include "trayicon.h"

TSystemTrayIcon::TSystemTrayIcon(QObject *parent)
    : TTrayIcon(parent), fIcon(new QSystemTrayIcon(this))
{
    connect(fIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            Q_EMIT doubleClicked();
    });
    connect(fIcon, &QSystemTrayIcon::messageClicked, this, &TTrayIcon::messageClicked);
}

bool TSystemTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TSystemTrayIcon::setIcon(const QIcon &icon)
{
    fIcon->setIcon(icon);
}

void TSystemTrayIcon::setToolTip(const QString &hint)
{
    fIcon->setToolTip(hint);
}

void TSystemTrayIcon::setContextMenu(QMenu *menu)
{
    fIcon->setContextMenu(menu);
}

void TSystemTrayIcon::show()
{
    fIcon->show();
}

void TSystemTrayIcon::showMessage(const QString &title, const QString &text, int timeoutMs)
{
    fIcon->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
}
