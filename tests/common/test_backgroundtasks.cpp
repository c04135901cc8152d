/*
 * Tests BackgroundTasks, which runs work on a thread pool and hands its Outcome to a callback on
 * the context object's thread. Each test queues work with run, then waits, cancels, finishes, or
 * destroys the tasks or the context. It then checks which callbacks ran, on which thread, and what
 * value, error text or out-of-memory flag each outcome carried.
 */
#include "common/backgroundtasks.h"
#include "common/velquinerror.h"

#include "testsupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <semaphore>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Each delivered outcome adds one entry to threads and outOfMemory, and its value or its error
// text to values or errors.
struct Received
{
    std::vector<QString> values;
    std::vector<QString> errors;
    std::vector<bool> outOfMemory;
    std::vector<Qt::HANDLE> threads;
};

TEST(BackgroundTasks, DeliversTheValueOrTheFailureOnTheContextThread)
{
    QObject context;
    Received received;
    BackgroundTasks tasks(&context);
    const auto record = [&received](const Outcome<QString> &outcome) {
        received.threads.push_back(QThread::currentThreadId());
        if (outcome.ok())
            received.values.push_back(outcome.value());
        else
            received.errors.push_back(outcome.errorString());
        received.outOfMemory.push_back(outcome.outOfMemory());
    };
    // Atomic because it is written on the worker thread and read on the test's thread.
    std::atomic<Qt::HANDLE> workThread = nullptr;
    tasks.run(
        [&workThread] {
            workThread = QThread::currentThreadId();
            return QStringLiteral("done");
        },
        record);
    tasks.run([]() -> QString { throw VelquinError(QStringLiteral("Cannot write /x: full")); },
              record);
    tasks.run([]() -> QString { throw std::bad_alloc(); }, record);
    EXPECT_TRUE(tasks.isBusy());
    ASSERT_TRUE(TestSupport::waitFor([&] { return received.threads.size() == 3; }));

    EXPECT_EQ(received.values, std::vector<QString>{QStringLiteral("done")});
    // The default pool may finish the two failing tasks in either order, so errors are sorted
    // before comparing.
    std::sort(received.errors.begin(), received.errors.end());
    // A VelquinError gives its own message; std::bad_alloc gives the fixed out-of-memory text and
    // is the one outcome flagged out of memory.
    EXPECT_EQ(received.errors, (std::vector<QString>{QStringLiteral("Cannot write /x: full"),
                                                     QStringLiteral("Not enough memory.")}));
    EXPECT_EQ(std::count(received.outOfMemory.begin(), received.outOfMemory.end(), true), 1);
    for (Qt::HANDLE thread : received.threads)
        EXPECT_EQ(thread, QThread::currentThreadId());
    EXPECT_NE(workThread.load(), QThread::currentThreadId());
    EXPECT_FALSE(tasks.isBusy());
}

TEST(BackgroundTasks, VoidWorkReportsSuccessAndFailure)
{
    QObject context;
    BackgroundTasks tasks(&context);
    std::vector<QString> results;
    const auto record = [&results](const Outcome<void> &outcome) {
        results.push_back(outcome.ok() ? QStringLiteral("ok") : outcome.errorString());
    };
    // A pool of one thread runs the two tasks in the order queued, so results has a fixed order.
    QThreadPool one;
    one.setMaxThreadCount(1);
    BackgroundTasks inOrder(&context, &one);
    inOrder.run([] {}, record);
    // A plain std::exception reports its what() text.
    inOrder.run([] { throw std::runtime_error("plain"); }, record);
    ASSERT_TRUE(TestSupport::waitFor([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<QString>{QStringLiteral("ok"), QStringLiteral("plain")}));
}

TEST(BackgroundTasks, CancelledWorkIsToldAndNeverDelivered)
{
    QObject context;
    BackgroundTasks tasks(&context);
    std::binary_semaphore started(0);
    std::atomic_bool sawCancel = false;
    int delivered = 0;
    tasks.run(
        [&](const CancelFlag &flag) {
            started.release();
            while (!flag.isCancelled())
                std::this_thread::sleep_for(1ms);
            sawCancel = true;
            return 1;
        },
        [&delivered](const Outcome<int> &) { ++delivered; });
    // Cancel only once the work is surely running, so the flag is seen from inside it.
    started.acquire();
    tasks.cancel();
    // cancel returns without waiting for the work, which keeps spinning until it sees the flag.
    EXPECT_FALSE(tasks.isBusy());
    int newer = 0;
    tasks.run([] { return 2; }, [&newer](const Outcome<int> &outcome) { newer = outcome.value(); });
    ASSERT_TRUE(TestSupport::waitFor([&] { return newer == 2 && sawCancel; }));
    // An outcome of the cancelled work posted by now would be handled here; none may be.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

TEST(BackgroundTasks, TheOwnerWaitsForRunningWorkAndNothingIsDeliveredAfterIt)
{
    QObject context;
    auto tasks = std::make_unique<BackgroundTasks>(&context);
    std::binary_semaphore started(0);
    std::atomic_bool finished = false;
    int delivered = 0;
    tasks->run(
        [&] {
            started.release();
            std::this_thread::sleep_for(50ms);
            finished = true;
        },
        [&delivered](const Outcome<void> &) { ++delivered; });
    started.acquire();
    // Destroying the tasks blocks until the running work ends, yet drops its outcome.
    tasks.reset();
    EXPECT_TRUE(finished);
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

TEST(BackgroundTasks, FinishDeliversBeforeItReturns)
{
    QObject context;
    BackgroundTasks tasks(&context);
    int value = 0;
    tasks.run([] { return 7; }, [&value](const Outcome<int> &outcome) { value = outcome.value(); });
    // finish returns true when the work ended within the limit, with the callback already run.
    EXPECT_TRUE(tasks.finish(5s));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(tasks.isBusy());
}

TEST(BackgroundTasks, NoDeliveryOnceTheContextHasGone)
{
    auto context = std::make_unique<QObject>();
    BackgroundTasks tasks(context.get());
    int delivered = 0;
    tasks.run([] { return 1; }, [&delivered](const Outcome<int> &) { ++delivered; });
    // The work is done and its outcome posted before the context is destroyed; that posted
    // delivery must then not run.
    QThreadPool::globalInstance()->waitForDone();
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

} // namespace
