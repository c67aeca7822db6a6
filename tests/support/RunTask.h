#pragma once

#include <functional>

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <mutex>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to its end on the main thread's event loop and hands back its value, rethrowing
// what it threw. A task that never ends stops the test process after the time-out.
namespace kwtest {

namespace detail {

template <typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <> struct Outcome<void>
{
    std::exception_ptr error;
    bool done = false;
};

template <typename T> QCoro::Task<> awaitInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome,
                                              std::shared_ptr<QPointer<QEventLoop>> loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
        {
            T value = co_await std::move(task);
            outcome->value.emplace(std::move(value));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (*loop)
        (*loop)->quit();
}

// Tasks whose runTask was left by an exception thrown from the event loop (a stubbed process
// exit, say) while they were still suspended; they run on, and count until they end. Kept in the
// header, so that programs using only runTask (the fuzz replays) need nothing else.
struct Abandoned
{
    std::mutex lock;
    std::vector<std::shared_ptr<const bool>> done;
};

inline Abandoned& abandoned()
{
    static auto* state = new Abandoned;
    return *state;
}

inline void noteAbandoned(std::shared_ptr<const bool> done)
{
    std::scoped_lock lock(abandoned().lock);
    abandoned().done.push_back(std::move(done));
}

// Stops counting them (the isolation listener, once it has reported them).
inline void forgetAbandoned()
{
    std::scoped_lock lock(abandoned().lock);
    abandoned().done.clear();
}

} // namespace detail

// The number of tasks left suspended that way which have not ended yet. A fixture waits for none
// before it takes away what they use.
inline int abandonedTasksRunning()
{
    auto& state = detail::abandoned();
    std::scoped_lock lock(state.lock);
    std::erase_if(state.done, [](const std::shared_ptr<const bool>& done) { return *done; });
    return int(state.done.size());
}

template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    QEventLoop loop;
    // Shared with the waiter: a task left behind by an exception writes into these, not into this
    // frame after it is gone.
    auto outcome = std::make_shared<detail::Outcome<T>>();
    auto loopRef = std::make_shared<QPointer<QEventLoop>>(&loop);
    auto waiter = detail::awaitInto(std::move(task), outcome, loopRef);
    if (!outcome->done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [] {
            std::fprintf(stderr, "runTask: the task did not finish in time\n");
            std::abort();
        });
        timer.start(timeoutMs);
        try {
            loop.exec();
        } catch (...) {
            *loopRef = nullptr;
            if (!outcome->done)
                detail::noteAbandoned(std::shared_ptr<const bool>(outcome, &outcome->done));
            throw;
        }
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Waits in the event loop for the given time (timers, queued calls and finished futures run),
// sleeping while nothing happens.
void spinFor(int milliseconds);

// Waits in the event loop until the condition holds or the time is up; answers the condition.
// Sleeps between events: the condition is looked at after each event and at least every 20 ms.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

} // namespace kwtest
