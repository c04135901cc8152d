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
        ++m_reads;
        return std::chrono::milliseconds(m_now);
    }
    // How often the clock has been read: a wait on another thread has begun once it has.
    int reads() const { return m_reads; }

    std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) override
    {
        return std::make_unique<ManualTimer>(*this, std::move(onTimeout));
    }

    // Moves time on by step, firing every timer that falls due on the way. A timer may start,
    // stop or destroy timers (itself among them) when it fires.
    void advance(std::chrono::milliseconds step)
    {
        const qint64 target = m_now + step.count();
        for (;;) {
            ManualTimer *next = nullptr;
            for (ManualTimer *timer : m_timers) {
                if (timer->m_active && timer->m_due <= target &&
                    (!next || timer->m_due < next->m_due))
                    next = timer;
            }
            if (!next)
                break;
            m_now = next->m_due;
            next->m_due += std::max(next->m_interval, 1);
            next->m_onTimeout();
        }
        m_now = target;
    }

private:
    class ManualTimer : public Timer
    {
    public:
        ManualTimer(ManualClock &clock, std::function<void()> onTimeout)
            : m_clock(clock), m_onTimeout(std::move(onTimeout))
        {
            m_clock.m_timers.push_back(this);
        }
        ~ManualTimer() override { std::erase(m_clock.m_timers, this); }

        void setInterval(int ms) override { m_interval = ms; }
        int interval() const override { return m_interval; }
        void start() override
        {
            m_active = true;
            m_due = m_clock.m_now + m_interval;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }

        ManualClock &m_clock;
        std::function<void()> m_onTimeout;
        int m_interval = 0;
        bool m_active = false;
        qint64 m_due = 0;
    };

    std::atomic<qint64> m_now = 0;
    mutable std::atomic<int> m_reads = 0;
    std::vector<ManualTimer *> m_timers;
};
