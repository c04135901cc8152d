#include "jobqueue.h"

#include <algorithm>

TPrintJob &JobQueue::Add(std::unique_ptr<TPrintJob> job)
{
    beginInsertRows(QModelIndex(), Count(), Count());
    fJobs.push_back(std::move(job));
    endInsertRows();
    return *fJobs.back();
}

bool JobQueue::Waiting(const QString &FileName) const
{
    return std::ranges::any_of(fJobs, [&](const auto &job) {
        return job->FileName == FileName &&
               (job->State == TState::Printing || job->State == TState::Generated);
    });
}

int JobQueue::indexOf(const TPrintJob &job) const
{
    for (size_t i = 0; i < fJobs.size(); ++i) {
        if (fJobs[i].get() == &job)
            return int(i);
    }
    return -1;
}

void JobQueue::SetState(TPrintJob &job, TState state)
{
    job.State = state;
    const int row = indexOf(job);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {Qt::DisplayRole});
}

void JobQueue::Remove(const TPrintJob &job)
{
    const int row = indexOf(job);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    fJobs.erase(fJobs.begin() + row);
    endRemoveRows();
}

int JobQueue::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant JobQueue::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return fJobs[size_t(index.row())]->JobString();
}
