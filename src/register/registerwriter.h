#pragma once

#include "common/backgroundtasks.h"
#include "register/registerxml.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QThreadPool;

// Saves the register file on a thread of its own, so that the user's thread never waits for a
// 16 MB file. A change asks for a save (schedule); the save writes the rows as they are when it
// starts. Changes asked for while a save runs make one save after it, however many there are,
// so a burst of changes writes the file twice, not once per change.
//
// Every save is atomic: a temporary file beside the register, flushed to disk and then renamed
// over it. A process killed at any moment leaves the old file or the new one, whole.
class RegisterWriter : public QObject
{
    Q_OBJECT

public:
    using Snapshot = std::shared_ptr<const RegisterData>;
    // The rows as they are now, and how many changes they hold (a number that only grows).
    using Source = std::function<std::pair<Snapshot, quint64>()>;

    // How long the end of the program waits for the last save in all.
    static constexpr std::chrono::milliseconds FlushBound{10000};

    RegisterWriter(QString fileName, Source source, QObject *parent = nullptr);
    // Waits at most FlushBound for what is not on disk yet, without signals.
    ~RegisterWriter() override;

    // A save of the rows as they will be when it starts: now when none runs, else right after
    // the running one.
    void schedule();

    // A save runs or waits.
    bool isBusy() const { return m_running || m_pending; }

    // Waits for the running save and makes the one that waits, all within bound; failed or
    // saved come for each as usual, before this returns. True when every change asked for is
    // on disk.
    bool flush(std::chrono::milliseconds bound = FlushBound);

    // Saves made so far, failed ones included.
    quint64 savesStarted() const { return m_savesStarted; }

    // Writes data to fileName atomically, on the calling thread. Throws VelquinError "Unable to
    // write to <file>: <reason>" when it cannot; the file is as it was then.
    static void write(const QString &fileName, const RegisterData &data);

Q_SIGNALS:
    // A save failed; the file is as it was. The rows are still in memory: the next save writes
    // them.
    void failed(const QString &message);
    // A save put every change up to changes on disk.
    void saved(quint64 changes);
    // No save runs or waits any more.
    void settled();

private:
    void start();
    void finished(const Outcome<void> &outcome, quint64 changes);

    QString m_fileName;
    Source m_source;
    // One thread: a later save must never be overtaken by an earlier one. Both are left to run
    // out, not waited for, when the end of the program cannot wait (see the destructor).
    std::unique_ptr<QThreadPool> m_pool;
    std::unique_ptr<BackgroundTasks> m_tasks;
    quint64 m_savesStarted = 0;
    bool m_running = false;
    bool m_pending = false;
    QString m_lastError; // of the last save; empty when it succeeded
};
