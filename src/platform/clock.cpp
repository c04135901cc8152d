#include "clock.h"

#include <QTimer>

namespace {

class SystemTimer : public Timer
{
public:
    explicit SystemTimer(std::function<void()> onTimeout)
    {
        // Bounds are kept to the millisecond: a coarse timer may fire up to 5 % early.
        fTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&fTimer, &QTimer::timeout, &fTimer, std::move(onTimeout));
    }

    void setInterval(int ms) override { fTimer.setInterval(ms); }
    int interval() const override { return fTimer.interval(); }
    void start() override { fTimer.start(); }
    void stop() override { fTimer.stop(); }
    bool isActive() const override { return fTimer.isActive(); }

private:
    QTimer fTimer;
};

class SystemClock : public Clock
{
public:
    std::chrono::milliseconds now() const override
    {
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
    static SystemClock clock;
    return clock;
}
