/*
 * Owns the jobs as a deque of unique pointers and reports each insertion, removal and state change
 * through the list-model notifications, so the window's list follows the queue row for row. Jobs
 * are found by their address, not by file name or key.
 */
#include "jobqueue.h"

#include <algorithm>

TPrintJob &JobQueue::add(std::unique_ptr<TPrintJob> job)
{
    // count() is one past the last row, so a queue of two jobs announces row 2 before the job is
    // appended.
    beginInsertRows(QModelIndex(), count(), count());
    m_jobs.push_back(std::move(job));
    endInsertRows();
    return *m_jobs.back();
}

bool JobQueue::waiting(const QString &FileName) const
{
    return std::ranges::any_of(m_jobs, [&](const auto &job) {
        return job->FileName == FileName &&
               (job->State == TState::Printing || job->State == TState::Generated);
    });
}

int JobQueue::indexOf(const TPrintJob &job) const
{
    for (size_t i = 0; i < m_jobs.size(); ++i) {
        // Matching by address keeps two jobs of the same job file apart.
        if (m_jobs[i].get() == &job)
            return int(i);
    }
    return -1;
}

void JobQueue::setState(TPrintJob &job, TState state)
{
    job.State = state;
    const int row = indexOf(job);
    // A job already removed still takes its new state, but no row is redrawn.
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {Qt::DisplayRole});
}

void JobQueue::remove(const TPrintJob &job)
{
    const int row = indexOf(job);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_jobs.erase(m_jobs.begin() + row);
    endRemoveRows();
}

int JobQueue::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant JobQueue::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return m_jobs[size_t(index.row())]->JobString();
}
