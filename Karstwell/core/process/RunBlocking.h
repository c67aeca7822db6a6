#pragma once

#include "core/Durations.h"

#include <QAbstractEventDispatcher>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QCoreApplication>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

class Container;

// The pool blocking work runs on. It grows far past the number of cores: its work mostly waits
// (on a tool, a disk), and a few tools that hang must not leave other work queued behind them.
inline QThreadPool& blockingPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(std::max(64, QThread::idealThreadCount() * 8));
        return p;
    }();
    return *pool;
}

// Waits for the future and goes on from the awaiting thread's event loop, never inside the call
// that started the work, even when the work ended before the wait began (a fast failure, or a
// loaded machine that ran it in the meantime): what the caller did before awaiting (a busy state
// shown, a newer refresh noted) is always in place before the result arrives.
template <typename T> auto resumedFromTheEventLoop(const QFuture<T>& future)
{
    struct Awaiter
    {
        QFuture<T> future;
        // A thread without an event loop (a pool thread) takes a result that is there at once.
        bool await_ready() const noexcept { return future.isFinished() && !QAbstractEventDispatcher::instance(); }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            // The watcher reports a future that has already finished from a posted event too.
            auto* watcher = new QFutureWatcher<T>();
            QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, awaiting] {
                watcher->deleteLater();
                awaiting.resume();
            });
            watcher->setFuture(future);
        }
        void await_resume() const noexcept {}
    };
    return Awaiter{future};
}

// Runs blocking work (a command, a file read, a decoder) on the blocking pool and resumes the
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
    // A promise the pool fulfils, rather than the concurrency library's run(): that library would
    // be loaded at every start for this alone.
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    QFuture<Outcome> future = promise->future();
    blockingPool().start([promise, work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    co_await resumedFromTheEventLoop(future);
    Outcome outcome = future.result();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome.value);
}

// The same, waiting at most `within` for the work: nothing when it has not finished by then. The
// work itself cannot be stopped; it runs to its end on its own and its result is dropped.
template <typename F> auto runBlockingFor(Seconds within, F work) -> QCoro::Task<std::optional<std::invoke_result_t<F>>>
{
    const double seconds = within.count();
    using R = std::invoke_result_t<F>;
    struct Shared
    {
        std::atomic<bool> settled{false};
        QPromise<bool> gate; // true: the work ended; false: the time ran out
        std::optional<R> value;
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();
    shared->gate.start();
    QFuture<bool> gate = shared->gate.future();
    const auto settle = [](const std::shared_ptr<Shared>& s, bool finished) {
        if (s->settled.exchange(true))
            return;
        s->gate.addResult(finished);
        s->gate.finish();
    };
    blockingPool().start([shared, settle, work = std::move(work)]() mutable {
        try {
            shared->value.emplace(work());
        } catch (...) {
            shared->error = std::current_exception();
        }
        settle(shared, true);
    });
    const auto ms = std::chrono::milliseconds(static_cast<long long>(std::max(0.0, seconds) * 1000));
    // The limit lives as long as the wait: work that ends early leaves no timer behind. Off the
    // main thread (no event loop of our own to run a timer) the application's loop keeps it.
    std::optional<QTimer> limit;
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        limit.emplace();
        limit->setSingleShot(true);
        QObject::connect(&*limit, &QTimer::timeout, &*limit, [shared, settle] { settle(shared, false); });
        limit->start(ms);
    } else {
        QTimer::singleShot(ms, QCoreApplication::instance(), [shared, settle] { settle(shared, false); });
    }
    co_await resumedFromTheEventLoop(gate);
    const bool finished = gate.result();
    if (!finished)
        co_return std::nullopt;
    if (shared->error)
        std::rethrow_exception(shared->error);
    co_return std::move(shared->value);
}

// Waits for a running timer's next timeout, going on from inside its signal; a timer that is not
// running is not waited for. The timer must outlive the wait.
inline auto timeoutOf(QTimer& timer)
{
    struct Awaiter
    {
        QTimer& timer;
        bool await_ready() const noexcept { return !timer.isActive(); }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            QObject::connect(&timer, &QTimer::timeout, &timer, [awaiting] { awaiting.resume(); },
                             Qt::SingleShotConnection);
        }
        void await_resume() const noexcept {}
    };
    return Awaiter{timer};
}

// Pauses the awaiting coroutine without blocking its thread. Negative or non-finite values
// count as no pause.
inline QCoro::Task<> delay(Seconds pause)
{
    double seconds = pause.count();
    if (!std::isfinite(seconds) || seconds <= 0)
        seconds = 0;
    const auto ns = std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9));
    // A precise timer: the default coarse one may fire up to 5% early.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(ns));
    co_await timeoutOf(timer);
}

// Whether the container's file system, command runner and shell all answer from memory at once,
// as those of a described machine do: work on them alone cannot wait.
bool answersFromMemory(const Container* machine);

// Work on the machine a container manages that touches nothing but its file system, its command
// runner and its shell. Where these answer from memory the work cannot wait and is done on the
// awaiting thread, after a turn of its event loop as with the pool, which spares two thread
// hand-overs; otherwise it runs as runBlocking runs it.
template <typename F> auto runMachineWork(const Container* machine, F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    if (!answersFromMemory(machine)) {
        if constexpr (std::is_void_v<R>)
            co_await runBlocking(std::move(work));
        else
            co_return co_await runBlocking(std::move(work));
    } else {
        co_await delay(Seconds(0));
        if constexpr (std::is_void_v<R>)
            work();
        else
            co_return work();
    }
}

// The same as runBlockingFor: work answered from memory always ends in time.
template <typename F>
auto runMachineWorkFor(const Container* machine, Seconds within, F work)
    -> QCoro::Task<std::optional<std::invoke_result_t<F>>>
{
    if (!answersFromMemory(machine))
        co_return co_await runBlockingFor(within, std::move(work));
    co_await delay(Seconds(0));
    co_return std::optional<std::invoke_result_t<F>>(work());
}
