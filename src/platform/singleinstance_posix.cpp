#include "singleinstance.h"

#include "platform.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SingleInstance {
namespace {

// Long enough to tell runs apart, short enough that every name stays far below NAME_MAX.
constexpr qsizetype MaxTagLength = 64;

bool isPortableNameChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'.' || c == u'_' || c == u'-';
}

QByteArray portableName(QStringView text)
{
    QByteArray name;
    name.reserve(text.size());
    for (const QChar c : text)
        name.append(isPortableNameChar(c.unicode()) ? static_cast<char>(c.unicode()) : '_');
    return name;
}

// A failure travels as a std::runtime_error whose what() is the message in the local encoding.
[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toLocal8Bit().toStdString());
}

[[noreturn]] void failSystem(const char *what, const QByteArray &name, int error)
{
    fail(QStringLiteral("%1 \"%2\": %3")
             .arg(QLatin1StringView(what), QString::fromLocal8Bit(name), qt_error_string(error)));
}

bool isPrivateFolder(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 022) == 0;
}

// The folder of the single-instance files: the user's runtime folder when it is the user's own
// and nobody else can write to it, else a folder of our own in the user's cache folder. Never a
// shared folder such as /tmp, where another user could take the name first. The cache folder
// may be shared by several machines through the home folder, so its folder is per host.
QByteArray objectFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st
    {
    };
    if (runtime && *runtime && stat(runtime, &st) == 0 && isPrivateFolder(st))
        return QByteArray(runtime);

    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    const QByteArray folder =
        QFile::encodeName(cache) + "/velquin-" + portableName(QSysInfo::machineHostName());
    if (mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        failSystem("Cannot create the folder", folder, errno);
    if (lstat(folder.constData(), &st) != 0 || !isPrivateFolder(st) || (st.st_mode & 077) != 0) {
        fail(QStringLiteral("The folder \"%1\" is not a private folder of this user; remove it so "
                            "that it can be made again")
                 .arg(QFile::decodeName(folder)));
    }
    return folder;
}

// Where the object of that name lives: a file in the object folder.
QByteArray objectPath(const QByteArray &name)
{
    return objectFolder() + name;
}

// Another user's file, or one others may write to, could be used to read the hand-off or to feed
// it names: refused, with the file named so that the user can remove it.
// Closes the file it holds unless released.
class FileGuard
{
public:
    explicit FileGuard(int fd) : m_fd(fd) {}
    ~FileGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileGuard(const FileGuard &) = delete;
    FileGuard &operator=(const FileGuard &) = delete;
    int fd() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

void checkPrivateFile(int fd, const QByteArray &path)
{
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0)
        failSystem("Cannot examine the file", path, errno);
    if (st.st_uid != getuid()) {
        fail(QStringLiteral("The file \"%1\" belongs to another user (user id %2); it must be "
                            "removed before the program can start")
                 .arg(QFile::decodeName(path))
                 .arg(st.st_uid));
    }
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
        fail(QStringLiteral("The file \"%1\" is open to other users (mode %2); it must be "
                            "removed before the program can start")
                 .arg(QFile::decodeName(path))
                 .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
}

int openLockFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        failSystem("Cannot open the lock file", path, errno);
    FileGuard guard(fd);
    checkPrivateFile(fd, path);
    return guard.release();
}

int retryOnSignal(int (*call)(int, int), int fd, int operation)
{
    int rc;
    do {
        rc = call(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// A new file of the given size, owner-only, replacing a leftover of a crashed creator.
int createObjectFile(const QByteArray &path, qsizetype size)
{
    ::unlink(path.constData());
    const int fd =
        ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int openError = errno;
        // A file that could not be removed: say whose it is.
        const int existing =
            ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (existing >= 0) {
            const FileGuard guard(existing);
            checkPrivateFile(existing, path);
        }
        failSystem("Cannot create the file", path, openError);
    }
    if (ftruncate(fd, size) != 0) {
        const int sizeError = errno;
        ::close(fd);
        ::unlink(path.constData());
        failSystem("Cannot size the file", path, sizeError);
    }
    return fd;
}

// The creator's file, which must be this user's own and have exactly the given size.
int openObjectFile(const QByteArray &path, qsizetype size)
{
    const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        failSystem("Cannot open the file", path, errno);
    FileGuard guard(fd);
    checkPrivateFile(fd, path);
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || st.st_size != size) {
        fail(QStringLiteral("The file \"%1\" does not have the size %2")
                 .arg(QFile::decodeName(path))
                 .arg(size));
    }
    return guard.release();
}

// Creates or opens the file of an object and maps all of it. On failure the file of a new
// object is removed again.
uchar *mapObject(const QByteArray &path, qsizetype size, bool create, int *keptFd)
{
    const int fd = create ? createObjectFile(path, size) : openObjectFile(path, size);
    void *data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        const int mapError = errno;
        ::close(fd);
        if (create)
            ::unlink(path.constData());
        failSystem("Cannot map the file", path, mapError);
    }
    if (keptFd)
        *keptFd = fd;
    else
        ::close(fd);
    return static_cast<uchar *>(data);
}

} // namespace

QByteArray objectName(QStringView baseName)
{
    QByteArray name = '/' + portableName(baseName) + '.' + Platform::userKey().toLatin1();
    const QString tag = qEnvironmentVariable("VELQUIN_INSTANCE_TAG");
    if (!tag.isEmpty())
        name += '.' + portableName(QStringView(tag).left(MaxTagLength));
    return name;
}

// ---------------------------------------------------------------------------------------------

InstanceClaim::InstanceClaim(int gateFd, int serverFd, bool server)
    : m_gateFd(gateFd), m_serverFd(serverFd), m_server(server)
{}

std::unique_ptr<InstanceClaim> InstanceClaim::claim(QStringView baseName)
{
    const QByteArray base = objectPath(objectName(baseName));
    FileGuard gate(openLockFile(base + ".startup"));
    if (retryOnSignal(flock, gate.fd(), LOCK_EX) != 0)
        failSystem("Cannot lock the start-up lock file", base + ".startup", errno);
    FileGuard server(openLockFile(base + ".server"));
    const int rc = retryOnSignal(flock, server.fd(), LOCK_EX | LOCK_NB);
    if (rc != 0 && errno != EWOULDBLOCK)
        failSystem("Cannot lock the instance lock file", base + ".server", errno);
    const int serverFd = server.release();
    return std::unique_ptr<InstanceClaim>(new InstanceClaim(gate.release(), serverFd, rc == 0));
}

InstanceClaim::~InstanceClaim()
{
    // Closing a file drops the lock held through it: first the server role, then the gate.
    ::close(m_serverFd);
    ::close(m_gateFd);
}

void InstanceClaim::openGate()
{
    if (m_gateClosed) {
        flock(m_gateFd, LOCK_UN);
        m_gateClosed = false;
    }
}

void InstanceClaim::closeGate()
{
    if (m_gateClosed)
        return;
    if (retryOnSignal(flock, m_gateFd, LOCK_EX) != 0)
        fail(qt_error_string(errno));
    m_gateClosed = true;
}

bool InstanceClaim::serverRunning()
{
    if (m_server)
        return true;
    // Under the gate, so that no start takes the role while this test holds the file.
    const bool reopen = !m_gateClosed;
    try {
        closeGate();
    } catch (const std::runtime_error &) {
        return true;
    }
    const bool free = retryOnSignal(flock, m_serverFd, LOCK_SH | LOCK_NB) == 0;
    if (free)
        flock(m_serverFd, LOCK_UN);
    if (reopen)
        openGate();
    return !free;
}

// ---------------------------------------------------------------------------------------------

struct NamedLock::Shared
{
    pthread_mutex_t mutex;
};

NamedLock::NamedLock(QByteArray name, Shared *shared, bool creator, const Clock &clock)
    : m_name(std::move(name)), m_shared(shared), m_creator(creator), m_clock(clock)
{}

std::unique_ptr<NamedLock> NamedLock::create(const QByteArray &name, const Clock &clock)
{
    const QByteArray path = objectPath(name);
    uchar *data = mapObject(path, sizeof(Shared), true, nullptr);
    auto *shared = reinterpret_cast<Shared *>(data);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    // A holder that ends while holding the lock hands the next waiter EOWNERDEAD.
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    const int rc = pthread_mutex_init(&shared->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        munmap(data, sizeof(Shared));
        ::unlink(path.constData());
        failSystem("Cannot create the lock", path, rc);
    }
    return std::unique_ptr<NamedLock>(new NamedLock(path, shared, true, clock));
}

std::unique_ptr<NamedLock> NamedLock::open(const QByteArray &name, const Clock &clock)
{
    const QByteArray path = objectPath(name);
    uchar *data = mapObject(path, sizeof(Shared), false, nullptr);
    return std::unique_ptr<NamedLock>(
        new NamedLock(path, reinterpret_cast<Shared *>(data), false, clock));
}

NamedLock::~NamedLock()
{
    munmap(m_shared, sizeof(Shared));
    if (m_creator)
        ::unlink(m_name.constData());
}

LockResult NamedLock::acquire(int timeoutMs)
{
    // The kernel waits in short slices, and the lock's clock decides when the wait is over, so
    // a clock that a test moves on ends the wait as soon as it passes the deadline.
    constexpr std::chrono::milliseconds Slice(20);
    const std::chrono::milliseconds deadline = m_clock.now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::chrono::milliseconds wait =
            std::clamp(deadline - m_clock.now(), std::chrono::milliseconds(0), Slice);
        timespec sliceEnd{};
        clock_gettime(CLOCK_MONOTONIC, &sliceEnd);
        sliceEnd.tv_nsec += static_cast<long>(wait.count()) * 1000000L;
        if (sliceEnd.tv_nsec >= 1000000000L) {
            sliceEnd.tv_sec += 1;
            sliceEnd.tv_nsec -= 1000000000L;
        }
        const int rc = pthread_mutex_clocklock(&m_shared->mutex, CLOCK_MONOTONIC, &sliceEnd);
        switch (rc) {
        case 0:
            return LockResult::Acquired;
        case EOWNERDEAD:
            pthread_mutex_consistent(&m_shared->mutex);
            return LockResult::Abandoned;
        case ETIMEDOUT:
            if (m_clock.now() >= deadline)
                return LockResult::TimedOut;
            break;
        default:
            fail(qt_error_string(rc));
        }
    }
}

void NamedLock::release()
{
    pthread_mutex_unlock(&m_shared->mutex);
}

// ---------------------------------------------------------------------------------------------

SharedMemory::SharedMemory(QByteArray name, int fd, uchar *data, qsizetype size, bool creator)
    : m_name(std::move(name)), m_fd(fd), m_data(data), m_size(size), m_creator(creator)
{}

std::unique_ptr<SharedMemory> SharedMemory::create(const QByteArray &name, qsizetype size)
{
    const QByteArray path = objectPath(name);
    int fd = -1;
    uchar *data = mapObject(path, size, true, &fd);
    return std::unique_ptr<SharedMemory>(new SharedMemory(path, fd, data, size, true));
}

std::unique_ptr<SharedMemory> SharedMemory::open(const QByteArray &name, qsizetype size)
{
    const QByteArray path = objectPath(name);
    int fd = -1;
    uchar *data = mapObject(path, size, false, &fd);
    return std::unique_ptr<SharedMemory>(new SharedMemory(path, fd, data, size, false));
}

SharedMemory::~SharedMemory()
{
    unmap();
    ::close(m_fd);
    if (m_creator)
        ::unlink(m_name.constData());
}

void SharedMemory::unmap()
{
    if (m_data) {
        munmap(m_data, m_size);
        m_data = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------

// A process-shared semaphore in the event's file: unlike a named semaphore, it lives where only
// this user can make it.
struct NamedEvent::Handle
{
    sem_t semaphore;
};

NamedEvent::NamedEvent(QByteArray name, Handle *handle, bool creator)
    : m_name(std::move(name)), m_handle(handle), m_creator(creator)
{}

std::unique_ptr<NamedEvent> NamedEvent::create(const QByteArray &name)
{
    const QByteArray path = objectPath(name);
    uchar *data = mapObject(path, sizeof(Handle), true, nullptr);
    auto *handle = reinterpret_cast<Handle *>(data);
    if (sem_init(&handle->semaphore, 1, 0) != 0) {
        const int initError = errno;
        munmap(data, sizeof(Handle));
        ::unlink(path.constData());
        failSystem("Cannot create the event", path, initError);
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(path, handle, true));
}

std::unique_ptr<NamedEvent> NamedEvent::open(const QByteArray &name)
{
    const QByteArray path = objectPath(name);
    uchar *data = mapObject(path, sizeof(Handle), false, nullptr);
    return std::unique_ptr<NamedEvent>(
        new NamedEvent(path, reinterpret_cast<Handle *>(data), false));
}

NamedEvent::~NamedEvent()
{
    munmap(m_handle, sizeof(Handle));
    if (m_creator)
        ::unlink(m_name.constData());
}

void NamedEvent::set()
{
    if (sem_post(&m_handle->semaphore) != 0)
        failSystem("Cannot signal the event", m_name, errno);
}

bool NamedEvent::isSet() const
{
    int value = 0;
    return sem_getvalue(&m_handle->semaphore, &value) == 0 && value > 0;
}

void NamedEvent::wait()
{
    int rc;
    do {
        rc = sem_wait(&m_handle->semaphore);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        failSystem("Cannot wait for the event", m_name, errno);
    // The semaphore counts; an auto-reset event does not. Take every signal made so far.
    while (sem_trywait(&m_handle->semaphore) == 0) {
    }
}

} // namespace SingleInstance
