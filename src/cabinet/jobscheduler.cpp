/*
 * Opens one turn at a time. serveHead clears sent jobs from the head and starts a turn for a
 * generated one, and startResend starts one for a register fax. A turn sets m_inTurn and emits
 * turnStarted, waits for the credential check (and, when credentials are missing, the settings
 * dialog and a second check), shows the dialog, then endTurn clears the flag and emits turnEnded.
 * Exceptions inside a turn become failed signals.
 */
#include "jobscheduler.h"

#include "cabinet/jobdialogs.h"
#include "cabinet/jobqueue.h"
#include "common/velquinerror.h"
#include "platform/globalatom.h"

#include <QScopeGuard>

JobScheduler::JobScheduler(JobQueue &jobs, std::unique_ptr<JobDialogs> dialogs, QObject *parent)
    : QObject(parent), m_jobs(jobs), m_dialogs(std::move(dialogs))
{}

JobScheduler::~JobScheduler() = default;

// Catches everything, so a throwing dialog or queue call never leaves the caller; failureMessage
// turns the exception into the text sent with failed.
template <typename Work> void JobScheduler::guarded(Work &&work)
{
    try {
        std::forward<Work>(work)();
    } catch (...) {
        // The turn is this object's work: its failure goes to the user through the core.
        Q_EMIT failed(failureMessage(std::current_exception()));
    }
}

void JobScheduler::serveHead()
{
    if (m_inTurn || !m_dialogs)
        return;
    // Stays false when startTurn throws after setting m_inTurn; the check after the loop then ends
    // that turn.
    bool opened = false;
    guarded([this, &opened] {
        // With heads Sent, Printing, Generated the Sent job is removed, then the Printing one
        // stops the loop and holds back the Generated job.
        while (TPrintJob *head = m_jobs.head()) {
            if (head->State == TState::Sent) {
                m_jobs.remove(*head);
                continue;
            }
            if (head->State == TState::Generated) {
                startTurn(*head);
                opened = true;
            }
            break;
        }
    });
    // A turn that failed before its dialogs were asked for ends here.
    if (m_inTurn && !opened)
        endTurn();
}

void JobScheduler::startTurn(TPrintJob &job)
{
    m_inTurn = true;
    Q_EMIT turnStarted();
    job.JobAtom = GlobalAtoms::globalAddAtom(job.DocName + QChar(27) + job.FileName);
    // Marked Sent before the dialogs open, so a later tick removes it instead of serving it again.
    m_jobs.setState(job, TState::Sent);

    // The dialogs get a copy: the queue may change while they are open.
    const TPrintJob served = job;
    checkCredentialsThenShow([this, served] { m_dialogs->showSendFaxDialog(served); });
}

bool JobScheduler::startResend(const QString &correlation)
{
    if (m_inTurn || !m_dialogs)
        return false;
    m_inTurn = true;
    Q_EMIT turnStarted();
    bool asked = false;
    guarded([&] {
        checkCredentialsThenShow([this, correlation] { m_dialogs->showResendDialog(correlation); });
        asked = true;
    });
    // A throwing credential check will never call back to end the turn, so it ends here; true is
    // still returned.
    if (!asked)
        endTurn();
    return true;
}

void JobScheduler::checkCredentialsThenShow(std::function<void()> show)
{
    m_dialogs->checkCredentials(this, [this, show](bool present) { onCredentials(show, present); });
}

void JobScheduler::onCredentials(const std::function<void()> &show, bool present)
{
    // Ends the turn on every path unless dismissed once the second check is under way; that
    // check's callback then ends it through its own guard.
    auto finished = qScopeGuard([this] { endTurn(); });
    guarded([&] {
        if (present) {
            show();
            return;
        }
        m_dialogs->showSettingsDialog();
        // Still without both credentials nothing is sent.
        m_dialogs->checkCredentials(this, [this, show](bool nowPresent) {
            const auto finishedAgain = qScopeGuard([this] { endTurn(); });
            guarded([&] {
                if (nowPresent)
                    show();
            });
        });
        finished.dismiss();
    });
}

void JobScheduler::endTurn()
{
    m_inTurn = false;
    Q_EMIT turnEnded();
}
