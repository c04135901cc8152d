/*
 * Tests the named objects that let one instance of the program act as server: a lock, an
 * auto-reset event, a block of shared memory and the claim of the server role, all kept as files
 * in the user's runtime folder. Each test sets an instance tag of the process id and its own name,
 * so its objects do not collide with those of other tests or runs. Forked child processes play
 * other instances, and ending them with _exit or SIGKILL leaves objects behind as a crash would.
 * Other tests plant files with loose modes or a foreign owner to check that such objects are
 * refused by name.
 */
#include "manualclock.h"
#include "platform/platform.h"
#include "platform/singleinstance.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace SingleInstance;

using TestSupport::failureOf;

namespace {

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The tag is the process id, a dash and at most 40 characters of the test's name.
        qputenv("VELQUIN_INSTANCE_TAG", QByteArray::number(QCoreApplication::applicationPid()) +
                                            '-' + QByteArray(info->name()).left(40));
        // Objects live in this folder, so it must exist before any is made.
        QDir().mkpath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    }
    void TearDown() override { qunsetenv("VELQUIN_INSTANCE_TAG"); }

    static QByteArray runtimeFolder() { return qgetenv("XDG_RUNTIME_DIR"); }

    // A file where an object of that name would be, as someone else could leave it.
    static void plant(const QByteArray &path, mode_t mode, uid_t owner)
    {
        // 32770 bytes is the shared-memory size the tests open with, so only the mode and owner
        // differ from a real object.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 32770), 0);
        ASSERT_EQ(fchmod(fd, mode), 0);
        // A group of -1 leaves the file's group unchanged; only root may change the owner.
        ASSERT_EQ(fchown(fd, owner, static_cast<gid_t>(-1)), 0);
        ::close(fd);
    }

    // Runs body in a child process that ends without any clean-up, as a crash would.
    template <typename Body> static void runAndVanish(Body body)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            body();
            // _exit skips destructors and atexit handlers, so whatever body made is left behind.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Only a normal end is checked, not the exit code. A body that gives up with _exit(1)
        // shows up in the checks that follow.
        ASSERT_TRUE(WIFEXITED(status));
    }
};

TEST_F(SingleInstanceTest, ObjectNamesArePerUserAndLegalPosixNames)
{
    qunsetenv("VELQUIN_INSTANCE_TAG");
    // A name is "/", the object name with spaces made underscores, a dot and the user key. The tag
    // was unset above, so nothing follows.
    const QByteArray user = Platform::userKey().toLatin1();
    EXPECT_EQ(objectName(u"Brambleway.Loomwright shared file"),
              "/Brambleway.Loomwright_shared_file." + user);

    // With a tag, a dot and the tag are added. Its space, slash and ä each become one underscore,
    // giving run_7__.
    qputenv("VELQUIN_INSTANCE_TAG", "run 7/ä");
    EXPECT_EQ(objectName(u"Brambleway.Loomwright event"),
              "/Brambleway.Loomwright_event." + user + ".run_7__");
    // A 300-character tag must not push the name past 120 characters.
    qputenv("VELQUIN_INSTANCE_TAG", QByteArray(300, 'x'));
    EXPECT_LE(objectName(u"Brambleway.Loomwright shared file").size(), 120);
}

TEST_F(SingleInstanceTest, LockHeldElsewhereTimesOutAndIsFoundAbandonedOnceItsHolderDies)
{
    const QByteArray name = objectName(u"lock");
    ManualClock clock;
    // The lock reads its time from the manual clock, so the wait below ends only when the test
    // advances the clock.
    auto lock = NamedLock::create(name, clock);
    ASSERT_TRUE(lock);

    // The child writes one byte once it holds the lock. Reading that byte tells the parent the
    // lock is taken before it starts waiting.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Held until the process dies: the lock's memory stays mapped, so its end marks the lock
        // abandoned.
        std::unique_ptr<NamedLock> mine;
        try {
            mine = NamedLock::open(name);
            if (mine->acquire(1000) == LockResult::Acquired && write(ready[1], "L", 1) != 1)
                _exit(1);
        } catch (const std::exception &) {
            _exit(1);
        }
        // Keeps the child alive, holding the lock, until the SIGKILL below.
        for (;;)
            pause();
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    // The wait ends when the lock's clock has passed the time-out, not before.
    std::atomic<bool> timedOut = false;
    std::thread waiter([&] { timedOut = lock->acquire(10000) == LockResult::TimedOut; });
    // The waiter has begun waiting once it has read the clock.
    ASSERT_TRUE(TestSupport::waitFor([&] { return clock.reads() > 0; }));
    // 9999 of the 10000 ms have now passed, so the wait must not end yet.
    clock.advance(std::chrono::milliseconds(9999));
    // Each pass of the wait reads the clock twice (its slice, its deadline check), so three more
    // reads mean a whole pass has seen the new time and gone on waiting.
    const int seen = clock.reads();
    ASSERT_TRUE(TestSupport::waitFor([&] { return clock.reads() >= seen + 3; }));
    EXPECT_FALSE(timedOut);
    // The clock now reads 10000 ms, exactly the time-out, so acquire returns TimedOut.
    clock.advance(std::chrono::milliseconds(1));
    waiter.join();
    EXPECT_TRUE(timedOut);

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // The holder died holding the lock, so the next acquire gets it but reports Abandoned.
    EXPECT_EQ(lock->acquire(1000), LockResult::Abandoned);
    lock->release();
    // Made consistent: the next taker finds an ordinary lock.
    EXPECT_EQ(lock->acquire(1000), LockResult::Acquired);
    lock->release();
    close(ready[0]);
    close(ready[1]);
}

TEST_F(SingleInstanceTest, OneWaitTakesEverySignalOfTheEvent)
{
    // create makes the event, and open attaches a second handle to the same name, as another
    // instance would.
    auto event = NamedEvent::create(objectName(u"event"));
    auto other = NamedEvent::open(objectName(u"event"));
    ASSERT_TRUE(event && other);

    ASSERT_NO_THROW(other->set());
    ASSERT_NO_THROW(other->set());
    ASSERT_NO_THROW(event->set());
    // Three sets before any wait leave the event set once, and this wait takes that one signal.
    ASSERT_NO_THROW(event->wait());

    // Auto-reset: the three signals were one; the next wait blocks until a new one comes.
    std::atomic<bool> woke = false;
    std::thread waiter([&] {
        event->wait();
        woke = true;
    });
    // 100 ms gives the waiter time to block, and woke must still be false then.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(woke);
    ASSERT_NO_THROW(other->set());
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST_F(SingleInstanceTest, SharedMemoryIsSharedSizeCheckedAndGoesWithItsCreator)
{
    const QByteArray name = objectName(u"table");
    auto created = SharedMemory::create(name, 32770);
    ASSERT_TRUE(created);
    // A fresh block is zero-filled, and index 32769 is its last byte.
    EXPECT_EQ(created->data()[32769], 0);
    created->data()[32769] = 0x5A;

    auto opened = SharedMemory::open(name, 32770);
    ASSERT_TRUE(opened);
    // The byte written through one mapping is seen through the other.
    EXPECT_EQ(opened->data()[32769], 0x5A);
    // Opening with a size other than the created one is refused, and the message names the object.
    const QString wrongSize = failureOf([&] { SharedMemory::open(name, 100); });
    EXPECT_TRUE(wrongSize.contains(QString::fromLatin1(name))) << wrongSize.toStdString();

    opened.reset();
    created.reset();
    // With every handle gone the object is removed, so opening it again fails.
    EXPECT_FALSE(failureOf([&] { SharedMemory::open(name, 32770); }).isEmpty());
}

TEST_F(SingleInstanceTest, ServerRoleBelongsToOneHolderAtATime)
{
    auto first = InstanceClaim::claim(u"claim");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isServer());
    first->openGate();

    auto second = InstanceClaim::claim(u"claim");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isServer());
    second->openGate();
    // The second holder sees the first holder's server running.
    EXPECT_TRUE(second->serverRunning());

    first.reset();
    // Dropping the first holder ends the server, and the second holder sees that at once.
    EXPECT_FALSE(second->serverRunning());
    second.reset();

    // A server that crashes gives up its role all the same.
    runAndVanish([] {
        try {
            const auto crashed = InstanceClaim::claim(u"claim");
            // Ends holding the role, without a destructor.
            _exit(crashed->isServer() ? 0 : 1);
        } catch (const std::exception &) {
            _exit(1);
        }
    });
    // The child ended while holding the role, yet a new claim gets it.
    auto third = InstanceClaim::claim(u"claim");
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->isServer());
}

TEST_F(SingleInstanceTest, ObjectsLeftByACrashedCreatorAreReplacedByFreshOnes)
{
    const QByteArray lockName = objectName(u"lock");
    const QByteArray tableName = objectName(u"table");
    const QByteArray eventName = objectName(u"event");
    runAndVanish([&] {
        try {
            auto lock = NamedLock::create(lockName);
            auto table = SharedMemory::create(tableName, 64);
            auto event = NamedEvent::create(eventName);
            if (lock->acquire(1000) != LockResult::Acquired)
                _exit(1);
            table->data()[0] = 0x77;
            event->set();
            // Leave everything behind: no destructor runs.
            _exit(0);
        } catch (const std::exception &) {
            _exit(1);
        }
    });

    // Before anything is made afresh, the crashed child's table can still be opened with its byte.
    auto leftover = SharedMemory::open(tableName, 64);
    ASSERT_TRUE(leftover);
    EXPECT_EQ(leftover->data()[0], 0x77);

    // Creating anew under the same names replaces what the crash left: the lock is free although
    // the dead child held it, and the table is zeroed.
    auto lock = NamedLock::create(lockName);
    auto table = SharedMemory::create(tableName, 64);
    auto event = NamedEvent::create(eventName);
    ASSERT_TRUE(lock && table && event);
    EXPECT_EQ(lock->acquire(1000), LockResult::Acquired);
    lock->release();
    EXPECT_EQ(table->data()[0], 0);
}

TEST_F(SingleInstanceTest, ObjectsAreOwnerOnlyFilesInTheRuntimeFolderAndGoWithTheirCreator)
{
    auto claim = InstanceClaim::claim(u"claim");
    auto lock = NamedLock::create(objectName(u"lock"));
    auto table = SharedMemory::create(objectName(u"table"), 32770);
    auto event = NamedEvent::create(objectName(u"event"));
    ASSERT_TRUE(claim && lock && table && event);

    // The claim is kept in two files, .startup and .server, alongside the lock, table and event
    // files.
    const QList<QByteArray> files = {objectName(u"claim") + ".startup",
                                     objectName(u"claim") + ".server", objectName(u"lock"),
                                     objectName(u"table"), objectName(u"event")};
    for (const QByteArray &file : files) {
        SCOPED_TRACE(file.toStdString());
        struct stat st
        {
        };
        // lstat does not follow a symbolic link, so a link in place of the file fails S_ISREG.
        ASSERT_EQ(lstat(QByteArray(runtimeFolder() + file).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // 07777 keeps every permission bit, so this also rules out set-id and sticky bits; only
        // the owner may read or write.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, getuid());
    }
    lock.reset();
    table.reset();
    event.reset();
    // Dropping the table's only handle removes its file.
    EXPECT_FALSE(QFile::exists(QFile::decodeName(runtimeFolder() + objectName(u"table"))));
}

TEST_F(SingleInstanceTest, ObjectOpenToOtherUsersOrOwnedByOneIsRefusedByName)
{
    struct Case
    {
        const char *what;
        mode_t mode;
        uid_t owner;
    };
    // 0666 lets anyone write and 0640 lets the group read; both are open beyond the owner.
    std::vector<Case> cases = {{"writable by everyone", 0666, getuid()},
                               {"readable by the group", 0640, getuid()}};
    // Only root can give a file away; as another user that case cannot be made here.
    if (getuid() == 0)
        cases.push_back({"another user's", 0600, 65534});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray tableName = objectName(u"table");
        const QByteArray lockName = objectName(u"lock");
        const QByteArray eventName = objectName(u"event");
        for (const QByteArray &name : {tableName, lockName, eventName})
            plant(runtimeFolder() + name, c.mode, c.owner);

        QString error = failureOf([&] { SharedMemory::open(tableName, 32770); });
        EXPECT_TRUE(error.contains(QString::fromLatin1(runtimeFolder() + tableName)))
            << error.toStdString();
        // The reason differs by case: a loose file of this user's is open to other users, while a
        // file owned by someone else is another user's.
        EXPECT_TRUE(error.contains(c.owner == getuid() ? u"open to other users" : u"another user"))
            << error.toStdString();
        error = failureOf([&] { NamedLock::open(lockName); });
        EXPECT_TRUE(error.contains(QString::fromLatin1(lockName))) << error.toStdString();
        error = failureOf([&] { NamedEvent::open(eventName); });
        EXPECT_TRUE(error.contains(QString::fromLatin1(eventName))) << error.toStdString();

        // A lock file of the claim is refused the same way.
        const QByteArray server = runtimeFolder() + objectName(u"claim") + ".server";
        plant(server, c.mode, c.owner);
        // The claim's .server file was planted, and the claim must be refused with that file's
        // full path.
        error = failureOf([] { InstanceClaim::claim(u"claim"); });
        EXPECT_TRUE(error.contains(QString::fromLatin1(server))) << error.toStdString();
        ::unlink(server.constData());

        // The server instance makes its objects afresh in its own folder.
        auto table = SharedMemory::create(tableName, 32770);
        ASSERT_TRUE(table);
        // The freshly made table opens, so create replaced the planted file.
        EXPECT_TRUE(SharedMemory::open(tableName, 32770));
        // The planted lock and event files are removed, so the next case plants them afresh.
        for (const QByteArray &name : {lockName, eventName})
            ::unlink(QByteArray(runtimeFolder() + name).constData());
    }
}

TEST_F(SingleInstanceTest, RuntimeFolderOthersCanWriteToIsPassedOverForAPrivateOne)
{
    const QByteArray runtime = runtimeFolder();
    // A runtime folder that anyone may write to must be passed over.
    ASSERT_EQ(chmod(runtime.constData(), 0777), 0);
    // The fallback is a velquin- folder, named after the host, inside the user's cache location.
    const QByteArray fallback =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)) +
        "/velquin-" + QSysInfo::machineHostName().toLatin1();

    auto table = SharedMemory::create(objectName(u"table"), 64);
    ASSERT_TRUE(table);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(runtime + objectName(u"table"))));
    struct stat st
    {
    };
    ASSERT_EQ(lstat(QByteArray(fallback + objectName(u"table")).constData(), &st), 0);
    ASSERT_EQ(lstat(fallback, &st), 0);
    // The fallback folder itself is made owner-only.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    table.reset();

    // A fallback folder that others can use is refused, never used.
    ASSERT_EQ(chmod(fallback.constData(), 0777), 0);
    const QString error = failureOf([] { SharedMemory::create(objectName(u"table"), 64); });
    EXPECT_TRUE(error.contains(QString::fromLatin1(fallback))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(QFile::decodeName(fallback + objectName(u"table"))));

    // Restores both modes so later tests find both folders usable.
    chmod(fallback.constData(), 0700);
    chmod(runtime.constData(), 0755);
}

} // namespace
