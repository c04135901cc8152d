/*
 * Stands in for the system tray icon: it reports itself available unless a test clears
 * `available`, ignores the icon, and records the tool tip, the context menu, whether it was shown
 * and every balloon in call order, so tests can assert on them.
 */
#pragma once

#include "cabinet/trayicon.h"

#include <QList>
#include <QPair>

// A tray that is always there and remembers its balloons.
class FakeTrayIcon : public TrayIcon
{
public:
    struct Balloon
    {
        QString title;
        QString text;
        int timeoutMs = 0;
    };

    bool isAvailable() const override { return available; }
    void setIcon(const QIcon &) override {}
    void setToolTip(const QString &hint) override { toolTip = hint; }
    void setContextMenu(QMenu *m) override { menu = m; }
    void show() override { shown = true; }
    void showMessage(const QString &title, const QString &text, int timeoutMs) override
    {
        balloons.append({title, text, timeoutMs});
    }

    bool available = true;
    bool shown = false;
    QString toolTip;
    QMenu *menu = nullptr;
    QList<Balloon> balloons;
};
