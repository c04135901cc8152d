#include "backgroundtasks.h"

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <mutex>

struct BackgroundTasks::State
{
    QObject *context;
    QThreadPool *pool;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool alive = true;  // false once the owner has gone: nothing is delivered then
    int running = 0;    // given to the pool and not finished, cancelled ones included
    int live = 0;       // given and not yet delivered nor cancelled
    CancelFlag current; // the flag of the work given since the last cancel()
    std::deque<std::pair<CancelFlag, std::function<void()>>> finished; // to deliver, in order

    // On the context object's thread.
    static void deliverFinished(const std::shared_ptr<State> &state)
    {
        for (;;) {
            std::function<void()> deliver;
            {
                const std::lock_guard lock(state->mutex);
                if (!state->alive || state->finished.empty())
                    return;
                auto [flag, next] = std::move(state->finished.front());
                state->finished.pop_front();
                if (flag.isCancelled())
                    continue;
                --state->live;
                deliver = std::move(next);
            }
            // May end the owner, and with it this object's life (alive turns false).
            deliver();
        }
    }
};

BackgroundTasks::BackgroundTasks(QObject *context, QThreadPool *pool)
    : m_state(std::make_shared<State>())
{
    m_state->context = context;
    m_state->pool = pool ? pool : QThreadPool::globalInstance();
}

BackgroundTasks::~BackgroundTasks()
{
    std::unique_lock lock(m_state->mutex);
    m_state->alive = false;
    m_state->current.cancel();
    m_state->finished.clear();
    m_state->changed.wait(lock, [this] { return m_state->running == 0; });
}

void BackgroundTasks::start(std::function<void(const CancelFlag &)> work,
                            std::function<void()> deliver)
{
    CancelFlag flag;
    {
        const std::lock_guard lock(m_state->mutex);
        flag = m_state->current;
        ++m_state->running;
        ++m_state->live;
    }
    m_state->pool->start(
        [state = m_state, flag, work = std::move(work), deliver = std::move(deliver)]() mutable {
            if (!flag.isCancelled())
                work(flag);
            const std::lock_guard lock(state->mutex);
            if (state->alive && !flag.isCancelled()) {
                state->finished.emplace_back(flag, std::move(deliver));
                // Posted while the owner still waits for this work, so the context is alive; Qt
                // drops the call if the context goes before it runs.
                QMetaObject::invokeMethod(
                    state->context,
                    [weak = std::weak_ptr<State>(state)] {
                        if (const std::shared_ptr<State> alive = weak.lock())
                            State::deliverFinished(alive);
                    },
                    Qt::QueuedConnection);
            }
            --state->running;
            state->changed.notify_all();
        });
}

void BackgroundTasks::cancel()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->current.cancel();
    m_state->current = CancelFlag();
    m_state->finished.clear();
    m_state->live = 0;
}

bool BackgroundTasks::isBusy() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->live > 0;
}

bool BackgroundTasks::finish(std::chrono::milliseconds bound)
{
    {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait_for(lock, bound, [this] { return m_state->running == 0; });
    }
    State::deliverFinished(m_state);
    return !isBusy();
}
