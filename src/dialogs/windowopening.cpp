/*
 * Installs itself as an event filter on the window it watches and tracks m_open across the
 * program's Show and Hide events. BringToFront and FocusFirstEmpty are helpers for windows being
 * shown.
 */
#include "windowopening.h"

#include <QEvent>
#include <QLineEdit>
#include <QWidget>

WindowOpening::WindowOpening(QWidget *window) : QObject(window)
{
    window->installEventFilter(this);
}

bool WindowOpening::eventFilter(QObject *watched, QEvent *event)
{
    // Events of other objects and the window system's spontaneous shows and hides are ignored.
    if (watched != parent() || event->spontaneous())
        return false;
    if (event->type() == QEvent::Show && !m_open) {
        m_open = true;
        Q_EMIT opened();
    } else if (event->type() == QEvent::Hide) {
        m_open = false;
    }
    // Never consumes the event, so the window's own handlers still run.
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

void FocusFirstEmpty(const QList<QLineEdit *> &fields)
{
    for (QLineEdit *field : fields) {
        // Only a field that is empty, enabled, not hidden and writable takes the focus.
        if (field->text().isEmpty() && field->isEnabled() && !field->isHidden() &&
            !field->isReadOnly()) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // When every field is filled the first one gets the focus; an empty list does nothing.
    if (!fields.isEmpty())
        fields.constFirst()->setFocus(Qt::OtherFocusReason);
}
