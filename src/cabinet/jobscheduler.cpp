#include "jobscheduler.h"

#include "cabinet/jobdialogs.h"
#include "cabinet/jobqueue.h"
#include "common/velquinerror.h"
#include "platform/globalatom.h"

#include <QScopeGuard>

JobScheduler::JobScheduler(JobQueue &jobs, std::unique_ptr<JobDialogs> dialogs, QObject *parent)
    : QObject(parent), fJobs(jobs), fDialogs(std::move(dialogs))
{}

JobScheduler::~JobScheduler() = default;

template <typename Work> void JobScheduler::guarded(Work &&work)
{
    try {
        std::forward<Work>(work)();
    } catch (const VelquinError &error) {
        Q_EMIT Failed(error.message());
    } catch (const std::exception &error) {
        Q_EMIT Failed(QString::fromLocal8Bit(error.what()));
    }
}

void JobScheduler::ServeHead()
{
    if (fInTurn || !fDialogs)
        return;
    bool opened = false;
    guarded([this, &opened] {
        while (TPrintJob *head = fJobs.Head()) {
            if (head->State == TState::Sent) {
                fJobs.Remove(*head);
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
    if (fInTurn && !opened)
        endTurn();
}

void JobScheduler::startTurn(TPrintJob &job)
{
    fInTurn = true;
    Q_EMIT TurnStarted();
    job.JobAtom = GlobalAtoms::globalAddAtom(job.DocName + QChar(27) + job.FileName);
    fJobs.SetState(job, TState::Sent);

    // The dialogs get a copy: the queue may change while they are open.
    const TPrintJob served = job;
    checkCredentialsThenShow([this, served] { fDialogs->ShowSendFaxDialog(served); });
}

bool JobScheduler::StartResend(const QString &correlation)
{
    if (fInTurn || !fDialogs)
        return false;
    fInTurn = true;
    Q_EMIT TurnStarted();
    bool asked = false;
    guarded([&] {
        checkCredentialsThenShow([this, correlation] { fDialogs->ShowResendDialog(correlation); });
        asked = true;
    });
    if (!asked)
        endTurn();
    return true;
}

void JobScheduler::checkCredentialsThenShow(std::function<void()> show)
{
    fDialogs->CheckCredentials(this, [this, show](bool present) { onCredentials(show, present); });
}

void JobScheduler::onCredentials(const std::function<void()> &show, bool present)
{
    auto finished = qScopeGuard([this] { endTurn(); });
    guarded([&] {
        if (present) {
            show();
            return;
        }
        fDialogs->ShowSettingsDialog();
        // Still without both credentials nothing is sent.
        fDialogs->CheckCredentials(this, [this, show](bool nowPresent) {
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
    fInTurn = false;
    Q_EMIT TurnEnded();
}
