#pragma once

#include "register/registerxml.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QThreadPool;

// Saves the register file on a thread of its own, so that the user's thread never waits for a
// 16 MB file. A change asks for a save (Schedule); the save writes the rows as they are when it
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
    void Schedule();

    // A save runs or waits.
    bool Busy() const { return fRunning || fPending; }

    // Waits for the running save and makes the one that waits, all within bound; Failed or
    // Saved come for each as usual, before this returns. True when every change asked for is
    // on disk.
    bool Flush(std::chrono::milliseconds bound = FlushBound);

    // Saves made so far, failed ones included.
    quint64 SavesStarted() const { return fSavesStarted; }

    // Writes data to fileName atomically, on the calling thread. Empty when it was written,
    // otherwise "Unable to write to <file>: <reason>".
    static QString Write(const QString &fileName, const RegisterData &data);

Q_SIGNALS:
    // A save failed; the file is as it was. The rows are still in memory: the next save writes
    // them.
    void Failed(const QString &message);
    // A save put every change up to changes on disk.
    void Saved(quint64 changes);
    // No save runs or waits any more.
    void Settled();

private:
    void start();
    void collect();

    QString fFileName;
    Source fSource;
    QThreadPool *fPool; // left to run out, not waited for, when the end of the program cannot wait
    QFutureWatcher<QString> fWatcher;
    QFuture<QString> fFuture;
    quint64 fRunningChanges = 0;
    quint64 fSavesStarted = 0;
    bool fRunning = false;
    bool fPending = false;
    QString fLastError; // of the last save; empty when it succeeded
};
