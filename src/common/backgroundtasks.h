#pragma once

#include "common/velquinerror.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

class QThreadPool;

// What a piece of background work came to: its value, or the message of the failure that
// ended it (VelquinError's text, "Not enough memory." for std::bad_alloc).
template <class T> class Outcome
{
public:
    static Outcome success(T value)
    {
        Outcome outcome;
        outcome.m_value.emplace(std::move(value));
        return outcome;
    }
    static Outcome failure(QString message, bool outOfMemory = false)
    {
        Outcome outcome;
        outcome.m_error = std::move(message);
        outcome.m_outOfMemory = outOfMemory;
        return outcome;
    }

    bool ok() const { return m_value.has_value(); }
    T &value() { return *m_value; }
    const T &value() const { return *m_value; }
    // Empty on success.
    const QString &errorString() const { return m_error; }
    // The work ran out of memory (std::bad_alloc): a caller may say what it could not finish.
    bool outOfMemory() const { return m_outOfMemory; }

private:
    std::optional<T> m_value;
    QString m_error;
    bool m_outOfMemory = false;
};

template <> class Outcome<void>
{
public:
    static Outcome success() { return Outcome(); }
    static Outcome failure(QString message, bool outOfMemory = false)
    {
        Outcome outcome;
        outcome.m_ok = false;
        outcome.m_error = std::move(message);
        outcome.m_outOfMemory = outOfMemory;
        return outcome;
    }

    bool ok() const { return m_ok; }
    const QString &errorString() const { return m_error; }
    bool outOfMemory() const { return m_outOfMemory; }

private:
    bool m_ok = true;
    QString m_error;
    bool m_outOfMemory = false;
};

// Asked of a running piece of work whether it is still wanted; long work looks now and then and
// ends early when it is not (its outcome is never delivered then).
class CancelFlag
{
public:
    CancelFlag() : m_cancelled(std::make_shared<std::atomic_bool>(false)) {}
    bool isCancelled() const { return m_cancelled->load(std::memory_order_relaxed); }

private:
    friend class BackgroundTasks;
    void cancel() const { m_cancelled->store(true, std::memory_order_relaxed); }
    std::shared_ptr<std::atomic_bool> m_cancelled;
};

// The one way Velquin runs work off the UI thread. The owner of the work holds a
// BackgroundTasks; run() hands a function to a thread pool and delivers its Outcome to the
// context object's thread, through its event loop, in the order the work finished.
//
// - A failure is delivered, never thrown: what the work throws ends it and becomes a failed
//   Outcome with the message of the error convention (velquinerror.h).
// - cancel() drops every piece of work given so far: what has not started never runs, what
//   runs is told through its CancelFlag, and no outcome of theirs is delivered.
// - No work outlives its owner: the destructor cancels and waits for the work still running,
//   and nothing is delivered after it, nor after the context object has gone.
class BackgroundTasks
{
public:
    // pool: the threads the work runs on; the shared pool of the process when null. A pool of
    // one thread runs the work one piece after the other, in the order given.
    explicit BackgroundTasks(QObject *context, QThreadPool *pool = nullptr);
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks &) = delete;
    BackgroundTasks &operator=(const BackgroundTasks &) = delete;

    // Runs work (callable as work(const CancelFlag &) or work(), returning a value or nothing)
    // on the pool and calls done(Outcome<value>) on the context object's thread afterwards.
    template <class Work, class Done> void run(Work work, Done done)
    {
        using Value = typename WorkResult<Work>::type;
        auto outcome = std::make_shared<std::optional<Outcome<Value>>>();
        start([work = std::move(work),
               outcome](const CancelFlag &flag) mutable { *outcome = capture<Value>(work, flag); },
              [done = std::move(done), outcome]() mutable { done(std::move(**outcome)); });
    }

    // Drops every piece of work given so far (see above).
    void cancel();
    // Work given and not yet delivered or dropped.
    bool isBusy() const;
    // Waits up to bound for the work that runs or waits to finish, then delivers what has
    // finished, on the calling thread (the context object's), before it returns. True when none
    // is left. For an owner that must have its last work's outcome before it goes on (the end
    // of the program).
    bool finish(std::chrono::milliseconds bound);

private:
    template <class Work> struct WorkResult
    {
        using type = std::conditional_t<std::is_invocable_v<Work &, const CancelFlag &>,
                                        std::invoke_result<Work &, const CancelFlag &>,
                                        std::invoke_result<Work &>>::type;
    };

    template <class Value, class Work>
    static Outcome<Value> capture(Work &work, const CancelFlag &flag)
    {
        try {
            if constexpr (std::is_void_v<Value>) {
                invoke(work, flag);
                return Outcome<Value>::success();
            } else {
                return Outcome<Value>::success(invoke(work, flag));
            }
        } catch (const std::bad_alloc &error) {
            return Outcome<Value>::failure(failureMessage(error), true);
        } catch (const std::exception &error) {
            return Outcome<Value>::failure(failureMessage(error));
        } catch (...) {
            return Outcome<Value>::failure(failureMessage(std::current_exception()));
        }
    }

    template <class Work> static decltype(auto) invoke(Work &work, const CancelFlag &flag)
    {
        if constexpr (std::is_invocable_v<Work &, const CancelFlag &>)
            return work(flag);
        else
            return work();
    }

    struct State;
    void start(std::function<void(const CancelFlag &)> work, std::function<void()> deliver);

    std::shared_ptr<State> m_state;
};
