#pragma once

#include "cabinet/printjob.h"

#include <deque>
#include <memory>

class QListWidget;

// The queue of print jobs, owner of its jobs, shown line by line (JobString) in the cabinet's
// hidden list box. New jobs go to the end; only the head is ever served.
class TJobQueue
{
public:
    explicit TJobQueue(QListWidget *listBox);

    TPrintJob &Add(std::unique_ptr<TPrintJob> job);
    bool IsEmpty() const { return fJobs.empty(); }
    int Count() const { return int(fJobs.size()); }
    TPrintJob *Head() const { return fJobs.empty() ? nullptr : fJobs.front().get(); }

    // Gives the job its new state and rewrites its line.
    void SetState(TPrintJob &job, TState state);
    void Remove(const TPrintJob &job);

private:
    int indexOf(const TPrintJob &job) const;

    QListWidget *fListBox;
    std::deque<std::unique_ptr<TPrintJob>> fJobs;
};
