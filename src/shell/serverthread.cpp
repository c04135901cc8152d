#include "serverthread.h"

#include "handoff.h"
#include "platform/singleinstance.h"
#include "sharednametable.h"

#include <QMetaObject>

#include <stdexcept>

TServerThread::TServerThread(uchar *nameTable, SingleInstance::NamedEvent &event)
    : fNameTable(nameTable), fEvent(event)
{}

TServerThread::~TServerThread()
{
    Stop();
}

void TServerThread::SetReceiver(HandOffReceiver *receiver)
{
    {
        std::lock_guard lock(fMutex);
        fReceiver = receiver;
    }
    // Wakes the thread, which delivers what it took before there was anyone to take it.
    Wake();
}

void TServerThread::Wake()
{
    // An event that cannot be set has failed the thread's wait already, which ends it.
    try {
        fEvent.set();
    } catch (const std::runtime_error &) {
    }
}

void TServerThread::Stop()
{
    {
        std::lock_guard lock(fMutex);
        if (fStopping)
            return;
        fStopping = true;
    }
    fCondition.notify_all();
    Wake();
    wait();
}

bool TServerThread::Stopping()
{
    std::lock_guard lock(fMutex);
    return fStopping;
}

bool TServerThread::HasReceiver()
{
    std::lock_guard lock(fMutex);
    return fReceiver != nullptr;
}

void TServerThread::Execute()
{
    // After a lock found abandoned the names in the table are intact and the lock is free
    // again: take them at once instead of waiting for a signal that was already consumed.
    bool takeAtOnce = false;
    for (;;) {
        if (!takeAtOnce) {
            try {
                fEvent.wait();
            } catch (const std::runtime_error &error) {
                fErrors.append(failureMessage(error));
                Deliver();
                return;
            }
        }
        takeAtOnce = false;
        if (Stopping())
            return;

        try {
            HandOff::AcquireServerLock();
        } catch (const HandOff::ServerLockError &e) {
            fErrors.append(e.message());
            takeAtOnce = e.abandoned();
            if (!Deliver())
                return;
            continue;
        }
        fFileNames.append(TSharedNameTable(fNameTable).TakeAll());
        HandOff::ReleaseServerLock();

        if (!Deliver())
            return;
    }
}

bool TServerThread::Deliver()
{
    // Until the main thread has a receiver the names pile up in order; the table is emptied all
    // the same, so the server instance's own long argument list never waits for itself.
    if (!HasReceiver())
        return !Stopping();
    while (!fErrors.isEmpty()) {
        fError = fErrors.takeFirst();
        if (!Synchronize(&TServerThread::ShowError))
            return false;
    }
    for (const QString &name : std::as_const(fFileNames)) {
        fFileName = name;
        if (!Synchronize(name.isEmpty() ? &TServerThread::ShowCabinet : &TServerThread::OpenFile))
            return false;
    }
    if (!Synchronize(&TServerThread::RestoreWindow))
        return false;
    fFileNames.clear();
    return true;
}

bool TServerThread::Synchronize(void (TServerThread::*method)())
{
    std::unique_lock lock(fMutex);
    fCondition.wait(lock, [this] { return fReceiver || fStopping; });
    if (fStopping)
        return false;
    fCallDone = false;
    // `this` lives in the main thread, so the call runs there, from its event loop.
    QMetaObject::invokeMethod(
        this,
        [this, method] {
            if (Stopping())
                return;
            (this->*method)();
            {
                std::lock_guard done(fMutex);
                fCallDone = true;
            }
            fCondition.notify_all();
        },
        Qt::QueuedConnection);
    fCondition.wait(lock, [this] { return fCallDone || fStopping; });
    return !fStopping;
}

void TServerThread::OpenFile()
{
    try {
        fReceiver->ReceivedBIFile(fFileName);
    } catch (...) {
        fReceiver->showError(failureMessage(std::current_exception()));
    }
}

void TServerThread::ShowCabinet()
{
    fReceiver->showCabinet();
}

void TServerThread::RestoreWindow()
{
    if (!fFileNames.isEmpty())
        fReceiver->RestoreWindow();
}

void TServerThread::ShowError()
{
    fReceiver->showError(fError);
}
