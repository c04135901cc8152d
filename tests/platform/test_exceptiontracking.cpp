/*
 * Tests the recording of a stack for each thrown exception. The first line of a recorded stack
 * names the throwing routine with its module offset and source line. Each thread keeps its own
 * last record, throws from inside the standard library are recorded too, and nothing is recorded
 * after tracking stops. A fixture starts tracking before each test and stops it after. A final
 * test checks that className gives the dynamic type of an exception seen through a base reference.
 */
#include "platform/exceptiontracking.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

// Distinct routines, kept out of line, so each throw's stack names where it came from.
namespace Thrower {

// noinline keeps the routine as its own frame, so its name can appear in the stack.
[[gnu::noinline]] void throwOnMainThread()
{
    throw std::runtime_error("main");
}

[[gnu::noinline]] void throwOnWorkerThread()
{
    throw std::runtime_error("worker");
}

} // namespace Thrower

namespace {

// Runs work, catches what it throws and gives the stack recorded for that throw.
template <typename Work> QStringList stackOfThrow(Work work)
{
    try {
        work();
    } catch (const std::exception &) {
        // Read inside the handler, on the thread that threw.
        return ExceptionTracking::lastExceptionStack();
    }
    // Work that returns normally records a failure and yields an empty list.
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

std::string joined(const QStringList &lines)
{
    return lines.join(u'\n').toStdString();
}

} // namespace

class ExceptionTrackingTest : public ::testing::Test
{
protected:
    void SetUp() override { ExceptionTracking::start(); }
    void TearDown() override { ExceptionTracking::stop(); }
};

TEST_F(ExceptionTrackingTest, EachThreadKeepsTheStackOfItsOwnLastThrow)
{
    const QStringList mainStack = stackOfThrow(Thrower::throwOnMainThread);
    ASSERT_FALSE(mainStack.isEmpty());
    EXPECT_TRUE(mainStack.first().contains(QLatin1String("Thrower::throwOnMainThread")))
        << joined(mainStack);
    // module + relative address, then the routine and its line
    EXPECT_TRUE(mainStack.first().startsWith(QLatin1String("test_exceptiontracking+0x")))
        << joined(mainStack);
    EXPECT_TRUE(mainStack.first().contains(QLatin1String("test_exceptiontracking.cpp:")))
        << joined(mainStack);

    QStringList workerStack;
    // The worker fills workerStack, and the join makes that write complete before it is read.
    std::thread worker([&] { workerStack = stackOfThrow(Thrower::throwOnWorkerThread); });
    worker.join();
    EXPECT_TRUE(workerStack.first().contains(QLatin1String("Thrower::throwOnWorkerThread")))
        << joined(workerStack);
    // Nothing from the main thread's throw may show up in the worker's record.
    EXPECT_FALSE(workerStack.join(u'\n').contains(QLatin1String("throwOnMainThread")));

    // The worker's throw left this thread's record alone.
    EXPECT_EQ(ExceptionTracking::lastExceptionStack(), mainStack);
}

TEST_F(ExceptionTrackingTest, ThrowsOfTheStandardLibraryAreRecordedToo)
{
    const QStringList stack = stackOfThrow([] {
        const std::vector<int> none;
        // at(3) on an empty vector throws std::out_of_range from library code. The recorded stack
        // must still reach the test body, whose generated class name is checked below.
        [[maybe_unused]] const int value = none.at(3);
    });
    EXPECT_TRUE(
        stack.join(u'\n').contains(QLatin1String("ExceptionTrackingTest_ThrowsOfTheStandard")))
        << joined(stack);
}

TEST_F(ExceptionTrackingTest, NothingIsRecordedOnceTrackingStops)
{
    // Stops tracking early; TearDown will call stop a second time.
    ExceptionTracking::stop();
    EXPECT_FALSE(ExceptionTracking::isActive());
    EXPECT_TRUE(stackOfThrow(Thrower::throwOnMainThread).isEmpty());
}

TEST(ExceptionClassName, IsTheReadableNameOfTheObjectsClass)
{
    const std::out_of_range outOfRange("x");
    // Seen through a base reference, so the name must come from the object's dynamic type and not
    // its static one.
    const std::exception &asBase = outOfRange;
    EXPECT_EQ(ExceptionTracking::className(asBase), QStringLiteral("std::out_of_range"));
    EXPECT_EQ(ExceptionTracking::className(std::bad_alloc()), QStringLiteral("std::bad_alloc"));
}
