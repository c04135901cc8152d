#include "handoff.h"

#include "common/printspool.h"
#include "platform/singleinstance.h"
#include "serverthread.h"
#include "sharednametable.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace HandOff {
namespace {

constexpr char16_t InstanceName[] = u"Brambleway.Loomwright";
constexpr char16_t LockName[] = u"Brambleway.Loomwright mutex";
constexpr char16_t TableName[] = u"Brambleway.Loomwright shared file";
constexpr char16_t EventName[] = u"Brambleway.Loomwright event";

struct State
{
    std::unique_ptr<SingleInstance::InstanceClaim> claim;
    std::unique_ptr<SingleInstance::NamedLock> lock;
    std::unique_ptr<SingleInstance::SharedMemory> table;
    std::unique_ptr<SingleInstance::NamedEvent> event;
    std::unique_ptr<TServerThread> thread;
    bool isServer = false;
};

State &state()
{
    static State s;
    return s;
}

// A failure of the single-instance objects, which throw the platform's std::runtime_error,
// reaches the start's error box as the VelquinError that the hand-off raises.
template <typename Call> auto singleInstanceCall(Call call)
{
    try {
        return call();
    } catch (const std::runtime_error &error) {
        throw VelquinError(failureMessage(error));
    }
}

// The server instance makes new objects, replacing any that a crashed one left behind; a later
// start opens the server instance's.
template <typename Object>
std::unique_ptr<Object> createOrOpen(const char16_t *baseName, bool create)
{
    const QByteArray name = SingleInstance::objectName(baseName);
    return singleInstanceCall([&] { return create ? Object::create(name) : Object::open(name); });
}

std::unique_ptr<SingleInstance::NamedLock> createOrOpenLock(bool create, const Clock &clock)
{
    const QByteArray name = SingleInstance::objectName(LockName);
    return singleInstanceCall([&] {
        return create ? SingleInstance::NamedLock::create(name, clock)
                      : SingleInstance::NamedLock::open(name, clock);
    });
}

std::unique_ptr<SingleInstance::SharedMemory> createOrOpenTable(bool create)
{
    const QByteArray name = SingleInstance::objectName(TableName);
    return singleInstanceCall([&] {
        return create ? SingleInstance::SharedMemory::create(name, TSharedNameTable::Size)
                      : SingleInstance::SharedMemory::open(name, TSharedNameTable::Size);
    });
}

void SignalServer()
{
    singleInstanceCall([] { state().event->set(); });
}

// A full table: give the receiving thread time to take the names, as long as the server
// instance runs. The pause grows, so a slow cabinet costs the waiting start little work.
void WaitForRoom(std::chrono::milliseconds &pause)
{
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(64));
    if (!state().claim->serverRunning())
        throw VelquinError(QString::fromUtf16(DiedText));
}

// The paths among arguments whose bytes fit in a slot of the name table. For the others, the
// message that refuses them is in refusal (empty when all fit).
QStringList PathsThatFit(const QStringList &arguments, QString &refusal)
{
    QStringList fitting;
    QStringList refused;
    for (const QString &path : arguments) {
        if (TSharedNameTable::Fits(path))
            fitting.append(path);
        else
            refused.append(QStringLiteral("The print job \"%1\" cannot be handed to the Fax File "
                                          "Cabinet: its path is longer than %2 bytes. Move it to a "
                                          "folder with a shorter path and open it again.")
                               .arg(path)
                               .arg(TSharedNameTable::MaxNameLength));
    }
    refusal = refused.join(u'\n');
    return fitting;
}

} // namespace

QStringList JobPathsFromCommandLine(int argc, char **argv)
{
    const QDir workingFolder = QDir::current();
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        const QString path = QFile::decodeName(argv[i]);
        paths.append(path.isEmpty() ? path : workingFolder.absoluteFilePath(path));
    }
    return paths;
}

void InitServer(const QStringList &arguments, const Clock &clock)
{
    State &s = state();
    s.claim = singleInstanceCall([] { return SingleInstance::InstanceClaim::claim(InstanceName); });
    s.isServer = s.claim->isServer();
    {
        // No other start decides or opens objects until they are all there.
        struct GateOpener
        {
            SingleInstance::InstanceClaim &claim;
            ~GateOpener() { claim.openGate(); }
        } gateOpener{*s.claim};
        s.lock = createOrOpenLock(s.isServer, clock);
        s.table = createOrOpenTable(s.isServer);
        if (s.isServer)
            TSharedNameTable(s.table->data()).SetCount(0);
        s.event = createOrOpen<SingleInstance::NamedEvent>(EventName, s.isServer);
    }
    if (!s.isServer) {
        SendParamsToServer(arguments);
        return;
    }
    QString refusal;
    const QStringList fitting = PathsThatFit(arguments + PrintSpool::waitingJobs(), refusal);
    s.thread = std::make_unique<TServerThread>(s.table->data(), *s.event);
    if (!refusal.isEmpty())
        s.thread->ReportError(refusal);
    s.thread->start();
    SendParamsToServer(fitting);
}

bool IsServer()
{
    return state().isServer;
}

TServerThread *ServerThread()
{
    return state().thread.get();
}

void AcquireServerLock()
{
    SingleInstance::LockResult result;
    try {
        result = state().lock->acquire(ServerLockTimeoutMs);
    } catch (const std::runtime_error &error) {
        throw ServerLockError(failureMessage(error), false);
    }
    switch (result) {
    case SingleInstance::LockResult::Acquired:
        return;
    case SingleInstance::LockResult::Abandoned:
        // Count is written after the names, so the table is whole; give the lock back so that
        // the next start is served again.
        state().lock->release();
        throw ServerLockError(QString::fromUtf16(DiedText), true);
    case SingleInstance::LockResult::TimedOut:
        throw ServerLockError(QString::fromUtf16(NotRespondingText), false);
    }
}

void ReleaseServerLock()
{
    state().lock->release();
}

namespace {

// Writes the paths, all of which fit in a slot, into the table and signals the event.
void HandOver(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return;
    AcquireServerLock();
    bool held = true;
    try {
        TSharedNameTable table(state().table->data());
        qsizetype sent = table.Append(arguments, 0);
        std::chrono::milliseconds pause(1);
        while (sent < arguments.size()) {
            ReleaseServerLock();
            held = false;
            SignalServer();
            WaitForRoom(pause);
            AcquireServerLock();
            held = true;
            sent += table.Append(arguments, sent);
        }
    } catch (...) {
        if (held)
            ReleaseServerLock();
        throw;
    }
    ReleaseServerLock();
    SignalServer();
}

} // namespace

void SendParamsToServer(const QStringList &arguments)
{
    QString refusal;
    HandOver(PathsThatFit(arguments, refusal));
    if (!refusal.isEmpty())
        throw VelquinError(refusal);
}

void FinalizeServer()
{
    State &s = state();
    if (s.thread) {
        s.thread->Stop();
        s.thread.reset();
    }
    // The server instance's object names go away with it; no start may open them meanwhile. A
    // gate that cannot be closed leaves the names to the next server instance, which replaces
    // them.
    if (s.isServer && s.claim) {
        try {
            s.claim->closeGate();
        } catch (const std::runtime_error &) {
        }
    }
    s.lock.reset();
    if (s.table)
        s.table->unmap();
    s.table.reset();
    s.event.reset();
    s.claim.reset();
    s.isServer = false;
}

} // namespace HandOff
