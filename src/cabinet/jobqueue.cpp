#include "jobqueue.h"

#include <QListWidget>

TJobQueue::TJobQueue(QListWidget *listBox) : fListBox(listBox) {}

TPrintJob &TJobQueue::Add(std::unique_ptr<TPrintJob> job)
{
    fListBox->addItem(job->JobString());
    fJobs.push_back(std::move(job));
    return *fJobs.back();
}

int TJobQueue::indexOf(const TPrintJob &job) const
{
    for (size_t i = 0; i < fJobs.size(); ++i) {
        if (fJobs[i].get() == &job)
            return int(i);
    }
    return -1;
}

void TJobQueue::SetState(TPrintJob &job, TState state)
{
    job.State = state;
    const int index = indexOf(job);
    if (index >= 0)
        fListBox->item(index)->setText(job.JobString());
}

void TJobQueue::Remove(const TPrintJob &job)
{
    const int index = indexOf(job);
    if (index < 0)
        return;
    delete fListBox->takeItem(index);
    fJobs.erase(fJobs.begin() + index);
}
