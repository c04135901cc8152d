/*
 * Installs a responder on the message dialog seam for this object's lifetime. Each request is
 * appended to `asked` and answered with m_answer. m_answer is read at every call, so answerWith
 * changes later answers; the destructor removes the responder.
 */
#include "messageboxes.h"

namespace TestSupport {

MessageBoxes::MessageBoxes(QMessageBox::StandardButton answer) : m_answer(answer)
{
    MessageDlgSeam::setResponder([this](const MessageRequest &request) {
        asked.append(request);
        return m_answer;
    });
}

MessageBoxes::~MessageBoxes()
{
    MessageDlgSeam::setResponder({});
}

QStringList MessageBoxes::texts() const
{
    QStringList result;
    for (const MessageRequest &request : asked)
        result.append(request.text);
    return result;
}

} // namespace TestSupport
