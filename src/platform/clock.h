#pragma once

#include <chrono>
#include <functional>
#include <memory>

// Time as the program's timers and bounded waits see it. Whatever waits for time to pass takes
// a Clock, so that a test moves time on (ManualClock in tests/support) instead of waiting.
class Timer
{
public:
    virtual ~Timer() = default;

    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    // Starts the timer afresh: the next timeout comes one interval from now, then one every
    // interval until stop().
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;

    // Monotonic time; only differences between two readings mean anything. Any thread may read
    // it.
    virtual std::chrono::milliseconds now() const = 0;
    // A stopped timer that calls onTimeout from the event loop of the thread that made it.
    virtual std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) = 0;

    // The system's monotonic clock with Qt's timers.
    static Clock &system();
};
