#pragma once

#include "platform/clock.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <vector>

// A clock that stands still until the test moves it on. Timers fire from advance(), in the order
// they fall due, on the test's thread; a lock wait on another thread sees the new time at once.
class ManualClock : public Clock
{
public:
    std::chrono::milliseconds now() const override
    {
        ++fReads;
        return std::chrono::milliseconds(fNow);
    }
    // How often the clock has been read: a wait on another thread has begun once it has.
    int reads() const { return fReads; }

    std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) override
    {
        return std::make_unique<ManualTimer>(*this, std::move(onTimeout));
    }

    // Moves time on by step, firing every timer that falls due on the way. A timer may start,
    // stop or destroy timers (itself among them) when it fires.
    void advance(std::chrono::milliseconds step)
    {
        const qint64 target = fNow + step.count();
        for (;;) {
            ManualTimer *next = nullptr;
            for (ManualTimer *timer : fTimers) {
                if (timer->fActive && timer->fDue <= target && (!next || timer->fDue < next->fDue))
                    next = timer;
            }
            if (!next)
                break;
            fNow = next->fDue;
            next->fDue += std::max(next->fInterval, 1);
            next->fOnTimeout();
        }
        fNow = target;
    }

private:
    class ManualTimer : public Timer
    {
    public:
        ManualTimer(ManualClock &clock, std::function<void()> onTimeout)
            : fClock(clock), fOnTimeout(std::move(onTimeout))
        {
            fClock.fTimers.push_back(this);
        }
        ~ManualTimer() override { std::erase(fClock.fTimers, this); }

        void setInterval(int ms) override { fInterval = ms; }
        int interval() const override { return fInterval; }
        void start() override
        {
            fActive = true;
            fDue = fClock.fNow + fInterval;
        }
        void stop() override { fActive = false; }
        bool isActive() const override { return fActive; }

        ManualClock &fClock;
        std::function<void()> fOnTimeout;
        int fInterval = 0;
        bool fActive = false;
        qint64 fDue = 0;
    };

    std::atomic<qint64> fNow = 0;
    mutable std::atomic<int> fReads = 0;
    std::vector<ManualTimer *> fTimers;
};
