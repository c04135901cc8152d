#include "windowopening.h"

#include <QEvent>
#include <QWidget>

WindowOpening::WindowOpening(QWidget *window) : QObject(window)
{
    window->installEventFilter(this);
}

bool WindowOpening::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != parent() || event->spontaneous())
        return false;
    if (event->type() == QEvent::Show && !fOpen) {
        fOpen = true;
        Q_EMIT opened();
    } else if (event->type() == QEvent::Hide) {
        fOpen = false;
    }
    return false;
}

void BringToFront(QWidget *window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}
