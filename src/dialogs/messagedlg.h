#pragma once

#include <QMessageBox>
#include <QString>

#include <exception>
#include <functional>

class QWidget;

// Every message box of the client goes through MessageDlg, so a test can answer it without a
// human (MessageDlgSeam) and see what was asked.
// Plain: no icon.
enum class MsgDlgType
{
    Warning,
    Error,
    Information,
    Confirmation,
    Plain
};

struct MessageRequest
{
    QWidget *parent = nullptr;
    QString title;
    QString text;
    MsgDlgType type = MsgDlgType::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

QMessageBox::StandardButton MessageDlg(QWidget *parent, const QString &title, const QString &text,
                                       MsgDlgType type,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok);

namespace MessageDlgSeam {
using Responder = std::function<QMessageBox::StandardButton(const MessageRequest &)>;
// Replaces the real message box; an empty responder restores it.
void setResponder(Responder responder);
} // namespace MessageDlgSeam

// The application's title ("Fax File Cabinet"): the title of the default error display. Kept
// here rather than as Qt's application display name, which X11 would append to every window
// title.
void SetApplicationTitle(const QString &title);
QString ApplicationTitle();

// The application's default error display: an error box titled with the application's title,
// holding the error's text.
void ShowException(QWidget *parent, const std::exception &error);

// Runs an event handler's work; an error it raises is shown with ShowException and goes no
// further, so no exception crosses the Qt event loop and the program goes on.
template <typename Work> void RunGuarded(QWidget *parent, Work &&work)
{
    try {
        std::forward<Work>(work)();
    } catch (const std::exception &error) {
        ShowException(parent, error);
    }
}
