#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace SingleInstance {
class NamedEvent;
}

// Where the receiving thread delivers: the cabinet window in the program, a probe in tests.
// Every call runs on the main thread, from its event loop (also the loop of a modal dialog).
class HandOffReceiver
{
public:
    virtual ~HandOffReceiver() = default;
    // One job file name; the name is done with when the call returns. May raise VelquinError.
    virtual void ReceivedBIFile(const QString &fileName) = 0;
    // After a pass that delivered names: bring what the user works in to the front.
    virtual void RestoreWindow() = 0;
    // A start without files (the desktop entry clicked while the program runs): show the
    // cabinet as the tray's "Show" does.
    virtual void showCabinet() = 0;
    // An error of the hand-off or of ReceivedBIFile. The thread goes on serving afterwards.
    virtual void showError(const QString &message) = 0;
};

// The server instance's receiving thread: waits for the event, takes every waiting name out of
// the name table under the server lock, then hands the names one by one to the receiver on the
// main thread, waiting for each call to return. No cabinet work ever runs under the lock.
class TServerThread : public QThread
{
public:
    TServerThread(uchar *nameTable, SingleInstance::NamedEvent &event);
    ~TServerThread() override;

    // The name being delivered, and the names taken from the table in this pass.
    QString FileName() const { return fFileName; }
    QStringList FileNames() const { return fFileNames; }

    // Main thread. Names taken before a receiver is set wait for it, and reach it once the main
    // thread's event loop runs.
    void SetReceiver(HandOffReceiver *receiver);
    // Before start(): an error to show the receiver first, once there is one.
    void ReportError(const QString &message) { fErrors.append(message); }
    // Main thread: ends the thread and waits for it. Names not yet delivered are dropped.
    void Stop();

protected:
    void run() override { Execute(); }

private:
    void Execute();
    // Hands the waiting errors and names to the receiver; false when the thread must end.
    bool Deliver();
    // Runs method on the main thread and waits until it has finished; false when stopping.
    bool Synchronize(void (TServerThread::*method)());
    bool Stopping();
    // Sets the event the thread waits on, whatever becomes of it.
    void Wake();
    bool HasReceiver();

    void OpenFile();
    void ShowCabinet();
    void RestoreWindow();
    void ShowError();

    uchar *fNameTable;
    SingleInstance::NamedEvent &fEvent;

    QString fFileName;
    QStringList fFileNames;
    QStringList fErrors;
    QString fError;

    std::mutex fMutex;
    std::condition_variable fCondition;
    HandOffReceiver *fReceiver = nullptr;
    bool fStopping = false;
    bool fCallDone = false;
};
