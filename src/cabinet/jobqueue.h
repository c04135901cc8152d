#pragma once

#include "cabinet/printjob.h"

#include <QAbstractListModel>

#include <deque>
#include <memory>

// The queue of print jobs, owner of its jobs, and the list of their lines (JobString) that the
// cabinet window shows. New jobs go to the end; only the head is ever served.
class JobQueue : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    TPrintJob &add(std::unique_ptr<TPrintJob> job);
    bool isEmpty() const { return m_jobs.empty(); }
    int count() const { return int(m_jobs.size()); }
    TPrintJob *head() const { return m_jobs.empty() ? nullptr : m_jobs.front().get(); }
    // Whether a job of the job file FileName has yet to be served (Printing or Generated).
    bool waiting(const QString &FileName) const;

    // Gives the job its new state and rewrites its line.
    void setState(TPrintJob &job, TState state);
    void remove(const TPrintJob &job);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    int indexOf(const TPrintJob &job) const;

    std::deque<std::unique_ptr<TPrintJob>> m_jobs;
};
