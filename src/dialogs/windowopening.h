#pragma once

#include <QList>
#include <QObject>

class QLineEdit;
class QWidget;

// Tells a window's openings from its other show events. An opening is the program showing the
// window while it is hidden: show(), exec() or open() of a dialog that is not on screen, the
// cabinet shown from the tray, a dialog shown again for its next use. The window system showing
// a window again after a minimise (the user, the window manager, or showNormal() and
// setWindowState() on the window) and a show of a window that is already on screen are no
// opening: what a window does when it opens would otherwise throw away what the user changed.
//
// The object keeps whether the window is open rather than trusting each show event: Qt marks the
// show events of a restore spontaneous, but QWindow::showNormal() on a window that is on screen
// sends one that is not, and a window manager may restore and re-expose a window more than once.
// Only the program's hide (hide(), close(), a dialog's done()) ends an opening; a minimised
// window stays open.
class WindowOpening : public QObject
{
    Q_OBJECT
public:
    // Watches window, which owns the object.
    explicit WindowOpening(QWidget *window);

    // From an opening until the program hides or closes the window.
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    // Each opening, before the window's own showEvent() runs.
    void opened();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_open = false;
};

// Brings a window to the front, restoring it when it is minimised. It stays the same opening.
void BringToFront(QWidget *window);

// Where the keyboard starts in a window that opens with fields to fill: the first of fields
// that is empty and can be typed in, or the first field when every one is filled.
void FocusFirstEmpty(const QList<QLineEdit *> &fields);
