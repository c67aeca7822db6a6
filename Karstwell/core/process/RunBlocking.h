#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QCoroTimer>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <type_traits>

// Runs blocking work (a command, a file read, a decoder) on the global pool and resumes the
// awaiting coroutine on its own thread with the result, or rethrows what the work threw.
// The work always runs on a pool thread, never inside the call.
//
// Name the work before awaiting it: g++ 12 destroys a capturing lambda written inline inside a
// co_await expression twice when the work throws, freeing its captures while they are in use.
//     auto work = [fs, path] { return fs->getStringFromFile(path); };
//     const QString text = co_await runBlocking(std::move(work));
template <typename F> auto runBlocking(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    // QFuture only carries its own exception type across threads; keep the original instead.
    struct Outcome
    {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run(QThreadPool::globalInstance(), [work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome.value);
}

// Pauses the awaiting coroutine without blocking its thread. Negative or non-finite values
// count as no pause.
inline QCoro::Task<> delay(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        seconds = 0;
    const auto ns = std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9));
    // A precise timer: the default coarse one may fire up to 5% early.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(ns));
    co_await timer;
}
