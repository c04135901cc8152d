/*
 * Routes every message box through MessageDlg, which either calls a responder set by a test or
 * runs a modal QMessageBox. It also keeps the application title that ShowException uses. Both the
 * responder and the title live in function-local statics shared by every caller.
 */
#include "messagedlg.h"

#include "common/velquinerror.h"

namespace {

MessageDlgSeam::Responder &responder()
{
    static MessageDlgSeam::Responder r;
    return r;
}

QMessageBox::Icon iconFor(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::Warning:
        return QMessageBox::Warning;
    case MsgDlgType::Error:
        return QMessageBox::Critical;
    case MsgDlgType::Information:
        return QMessageBox::Information;
    case MsgDlgType::Confirmation:
        return QMessageBox::Question;
    case MsgDlgType::Plain:
        return QMessageBox::NoIcon;
    }
    // An enum value outside the listed cases also gets no icon.
    return QMessageBox::NoIcon;
}

QString &applicationTitle()
{
    static QString title;
    return title;
}

} // namespace

void SetApplicationTitle(const QString &title)
{
    applicationTitle() = title;
}

QString ApplicationTitle()
{
    return applicationTitle();
}

void MessageDlgSeam::setResponder(Responder r)
{
    responder() = std::move(r);
}

QMessageBox::StandardButton MessageDlg(QWidget *parent, const QString &title, const QString &text,
                                       MsgDlgType type, QMessageBox::StandardButtons buttons)
{
    // The responder receives all of the arguments as a MessageRequest, and its answer is returned
    // without showing any box.
    if (responder())
        return responder()({parent, title, text, type, buttons});
    QMessageBox box(iconFor(type), title, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowException(QWidget *parent, const std::exception &error)
{
    // The title is empty until SetApplicationTitle is called.
    MessageDlg(parent, ApplicationTitle(), failureMessage(error), MsgDlgType::Error);
}
