#pragma once

#include <functional>

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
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

template <typename T> QCoro::Task<> awaitInto(QCoro::Task<T> task, Outcome<T>* outcome, QEventLoop* loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}

} // namespace detail

template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    QEventLoop loop;
    detail::Outcome<T> outcome;
    auto waiter = detail::awaitInto(std::move(task), &outcome, &loop);
    if (!outcome.done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [] {
            std::fprintf(stderr, "runTask: the task did not finish in time\n");
            std::abort();
        });
        timer.start(timeoutMs);
        loop.exec();
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// Spins the event loop for the given time (timers, queued calls and finished futures run).
void spinFor(int milliseconds);

// Spins the event loop until the condition holds or the time is up; answers the condition.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

} // namespace kwtest
