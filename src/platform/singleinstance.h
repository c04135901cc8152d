#pragma once

#include "clock.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

// The system objects through which the processes of one user find the running instance of the
// program (the server instance) and hand it file names: a lock, a block of shared memory, an
// auto-reset event, and a claim that says which process is the server instance.
//
// Every object is per user: a file, owner-only (0600), in a folder that only the user can write
// to (the runtime folder $XDG_RUNTIME_DIR, else a private folder in the user's cache folder),
// mapped into memory. No other user can take an object's name first; a file that belongs to
// another user or that others may use is refused with a message naming it. The file name
// carries the user key (Platform::userKey()); when the environment variable
// VELQUIN_INSTANCE_TAG is set, its value is appended as well, so that several programs of one
// user (parallel test runs) each get their own set of objects.
//
// A call that fails throws std::runtime_error whose what() names the object and the reason.
namespace SingleInstance {

// The name of a system object for a base name ("Brambleway.Loomwright mutex"), a portable file
// name after a slash: "/Brambleway.Loomwright_mutex.1000" (spaces become '_', then the user key
// and the tag, each after a dot).
QByteArray objectName(QStringView baseName);

// Decides which process is the server instance: the one holding this user's instance lock file.
// The operating system drops that lock when its holder ends in any way, so objects left behind
// by a crashed server instance never make a later start believe a server instance runs.
//
// A second lock file, the start-up gate, orders the starts: a claim waits for the gate and keeps
// it closed until openGate(), so the server instance sets up its objects before any later start
// can open them.
class InstanceClaim
{
public:
    // Waits for the gate, then takes the server role when no other process holds it. Throws
    // std::runtime_error with the reason when the lock files cannot be used.
    static std::unique_ptr<InstanceClaim> claim(QStringView baseName);
    // Gives up the server role and closes the lock files.
    ~InstanceClaim();

    InstanceClaim(const InstanceClaim &) = delete;
    InstanceClaim &operator=(const InstanceClaim &) = delete;

    bool isServer() const { return m_server; }

    void openGate();
    // Waits until the gate is free and closes it again; throws when the lock fails.
    void closeGate();

    // Whether a server instance still holds its role (true in the server instance itself).
    bool serverRunning();

private:
    InstanceClaim(int gateFd, int serverFd, bool server);

    int m_gateFd;
    int m_serverFd;
    bool m_server;
    bool m_gateClosed = true;
};

enum class LockResult
{
    Acquired,
    // Acquired, but the previous holder ended while holding it. The lock is consistent again;
    // the data it guards is what the holder left.
    Abandoned,
    TimedOut
};

// A lock shared by the processes of one user: a process-shared robust mutex in shared memory.
// Its waits are measured by the clock it is given.
class NamedLock
{
public:
    // A new lock under that name, replacing any object a crashed creator left behind. The
    // creator removes the name again when it is destroyed.
    static std::unique_ptr<NamedLock> create(const QByteArray &name,
                                             const Clock &clock = Clock::system());
    static std::unique_ptr<NamedLock> open(const QByteArray &name,
                                           const Clock &clock = Clock::system());
    ~NamedLock();

    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;

    // Waits until timeoutMs have passed on the lock's clock; throws with the system's message
    // when the lock fails.
    LockResult acquire(int timeoutMs);
    void release();

private:
    struct Shared;
    NamedLock(QByteArray name, Shared *shared, bool creator, const Clock &clock);

    QByteArray m_name;
    Shared *m_shared;
    bool m_creator;
    const Clock &m_clock;
};

// A block of shared memory of a fixed size, mapped whole for reading and writing.
class SharedMemory
{
public:
    // A new zero-filled block, replacing any object a crashed creator left behind. The creator
    // removes the name again when it is destroyed.
    static std::unique_ptr<SharedMemory> create(const QByteArray &name, qsizetype size);
    // An existing block, which must have exactly that size.
    static std::unique_ptr<SharedMemory> open(const QByteArray &name, qsizetype size);
    ~SharedMemory();

    SharedMemory(const SharedMemory &) = delete;
    SharedMemory &operator=(const SharedMemory &) = delete;

    uchar *data() const { return m_data; }
    qsizetype size() const { return m_size; }
    // Unmaps the block; data() is null afterwards. The destructor closes the handle.
    void unmap();

private:
    SharedMemory(QByteArray name, int fd, uchar *data, qsizetype size, bool creator);

    QByteArray m_name;
    int m_fd;
    uchar *m_data;
    qsizetype m_size;
    bool m_creator;
};

// An auto-reset event shared by the processes of one user: set() may be called any number of
// times, and one wait() that returns consumes every set() made before it.
class NamedEvent
{
public:
    // A new, unset event, replacing any object a crashed creator left behind. The creator
    // removes the name again when it is destroyed.
    static std::unique_ptr<NamedEvent> create(const QByteArray &name);
    static std::unique_ptr<NamedEvent> open(const QByteArray &name);
    ~NamedEvent();

    NamedEvent(const NamedEvent &) = delete;
    NamedEvent &operator=(const NamedEvent &) = delete;

    void set();
    // Whether a set() waits to be taken by the next wait().
    bool isSet() const;
    // Waits without a time limit until the event is set.
    void wait();

private:
    struct Handle;
    NamedEvent(QByteArray name, Handle *handle, bool creator);

    QByteArray m_name;
    Handle *m_handle;
    bool m_creator;
};

} // namespace SingleInstance
