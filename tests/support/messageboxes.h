#pragma once

#include "dialogs/messagedlg.h"

#include <QList>
#include <QStringList>

namespace TestSupport {

// Answers every message box for as long as it lives, and keeps what each one asked; the real
// message box is back once it is gone.
class MessageBoxes
{
public:
    explicit MessageBoxes(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~MessageBoxes();
    MessageBoxes(const MessageBoxes &) = delete;
    MessageBoxes &operator=(const MessageBoxes &) = delete;

    // The button every later box is answered with.
    void answerWith(QMessageBox::StandardButton answer) { m_answer = answer; }
    // The texts of the boxes shown so far, for a failure message.
    QStringList texts() const;

    QList<MessageRequest> asked;

private:
    QMessageBox::StandardButton m_answer;
};

} // namespace TestSupport
