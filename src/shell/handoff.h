#pragma once

#include "common/velquinerror.h"
#include "platform/clock.h"

#include <QStringList>

class TServerThread;

// One instance of the program runs per user: the server instance, which owns the Fax File
// Cabinet. Every later start hands its command-line arguments (print job file paths) to it
// through a table of names in shared memory, signals an event and ends; the server instance
// sends its own arguments to itself the same way, and its receiving thread (TServerThread)
// passes every name to the cabinet on the main thread.
namespace HandOff {

// The user-visible texts of a lock that cannot be taken. Fixed texts of the program, never
// translated.
inline constexpr char16_t NotRespondingText[] = u"Loomwright server process is not responding";
inline constexpr char16_t DiedText[] = u"Loomwright server process has apparently died";

inline constexpr int ServerLockTimeoutMs = 10000;

// The server lock could not be taken. abandoned(): its holder ended while holding it; the lock
// has been made usable again and released, so the next start takes it normally.
class ServerLockError : public VelquinError
{
public:
    ServerLockError(const QString &message, bool abandoned)
        : VelquinError(message), m_abandoned(abandoned)
    {}
    bool abandoned() const { return m_abandoned; }

private:
    bool m_abandoned;
};

// The print job paths of a command line, each made absolute against this process's working
// folder: the server instance has a working folder of its own, where a relative path would name
// another file.
QStringList JobPathsFromCommandLine(int argc, char **argv);

// Creates (first start of the user) or opens the lock, the name table and the event; the first
// start becomes the server instance and starts its receiving thread. Then hands the arguments
// over with SendParamsToServer; the server instance adds the print jobs waiting in the user's
// print spool after its own. An empty name handed over asks the server instance to show its
// cabinet: the program's later start without files sends one. Raises VelquinError when an object
// cannot be made or the hand- over fails; FinalizeServer then releases what was obtained. The wait
// for the server lock is measured by clock, which must outlive FinalizeServer. The server
// instance's own paths that do not fit in a slot are shown by its receiving thread like its other
// errors.
void InitServer(const QStringList &arguments, const Clock &clock = Clock::system());

bool IsServer();

// The receiving thread of the server instance; null in a later start.
TServerThread *ServerThread();

// Waits at most ServerLockTimeoutMs for the lock; raises ServerLockError when it cannot be had.
void AcquireServerLock();
void ReleaseServerLock();

// Appends the arguments to the name table in order, then signals the event. No arguments: does
// nothing. When the table is full, waits for the receiving thread to empty it and goes on, so
// no name is ever dropped. Paths that do not fit in a slot are not handed over: once the others
// are, VelquinError names them.
void SendParamsToServer(const QStringList &arguments);

// At process end: stops the receiving thread, then closes the lock, unmaps and closes the name
// table and closes the event, each only when it was obtained. The server instance removes the
// objects' names and gives up its role.
void FinalizeServer();

} // namespace HandOff
