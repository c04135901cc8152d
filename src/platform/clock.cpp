/*
 * Binds Clock to real time: steady_clock readings and Qt timers, behind the one instance that
 * system() returns.
 */
#include "clock.h"

#include <QTimer>

namespace {

class SystemTimer : public Timer
{
public:
    explicit SystemTimer(std::function<void()> onTimeout)
    {
        // Bounds are kept to the millisecond: a coarse timer may fire up to 5 % early.
        m_timer.setTimerType(Qt::PreciseTimer);
        // The timer is the connection's context, so the callback runs in the timer's thread and
        // the connection ends when SystemTimer is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(onTimeout));
    }

    void setInterval(int ms) override { m_timer.setInterval(ms); }
    int interval() const override { return m_timer.interval(); }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock : public Clock
{
public:
    std::chrono::milliseconds now() const override
    {
        // steady_clock never goes back; the cast truncates to whole milliseconds.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) override
    {
        return std::make_unique<SystemTimer>(std::move(onTimeout));
    }
};

} // namespace

Clock &Clock::system()
{
    // A function-local static is built on the first call, and C++ makes that first construction
    // thread-safe.
    static SystemClock clock;
    return clock;
}
