/*
 * Checks that Debouncer runs just the last of several quick requests, once the quiet period has
 * passed, and stays usable after a cancel or a failing action. Runs hands out named actions and
 * notes which ran and when. The debouncer works on the event loop, so the tests turn it with
 * spinUntil, at times with a condition that stays false, purely to let time pass.
 */
#include "php/watch/Debouncer.h"

#include "LogCapture.h"
#include "WatchTestSupport.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using watchtest::spinUntil;

namespace {

struct Runs
{
    QStringList names;
    QElapsedTimer clock;
    qint64 lastAt = -1;
    Debouncer::Action action(const QString& name)
    {
        return [this, name]() -> QCoro::Task<> { return record(this, name); };
    }
    // A static coroutine taking its arguments by value: they live in the coroutine's frame,
    // whereas the captures of a coroutine lambda would go with the lambda.
    static QCoro::Task<> record(Runs* runs, QString name)
    {
        runs->names.append(name);
        runs->lastAt = runs->clock.elapsed();
        co_return;
    }
};

TEST(Debouncer, BurstRunsTheLastActionOnceAfterTheQuietPeriod)
{
    Debouncer debouncer;
    Runs runs;
    runs.clock.start();
    qint64 lastRequest = 0;
    for (int i = 1; i <= 5; ++i) {
        debouncer.debounce(1s, runs.action(QStringLiteral("request %1").arg(i)));
        lastRequest = runs.clock.elapsed();
        spinUntil([] { return false; }, 50);
    }
    EXPECT_TRUE(debouncer.isPending());
    ASSERT_TRUE(spinUntil([&] { return !runs.names.isEmpty(); }));
    spinUntil([] { return false; }, 400);
    EXPECT_EQ(runs.names, QStringList{QStringLiteral("request 5")});
    // The fifth request comes at about 200 ms and runs near 1200 ms; 980 allows 20 ms of timer
    // slack.
    EXPECT_GE(runs.lastAt - lastRequest, 980);
    EXPECT_FALSE(debouncer.isPending());
}

TEST(Debouncer, CancelDropsThePendingRequestOnly)
{
    Debouncer debouncer;
    Runs runs;
    runs.clock.start();
    debouncer.debounce(100ms, runs.action(QStringLiteral("first")));
    debouncer.cancel();
    debouncer.cancel();
    EXPECT_FALSE(spinUntil([&] { return !runs.names.isEmpty(); }, 300));

    debouncer.debounce(100ms, runs.action(QStringLiteral("second")));
    ASSERT_TRUE(spinUntil([&] { return !runs.names.isEmpty(); }));
    EXPECT_EQ(runs.names, QStringList{QStringLiteral("second")});
}

QCoro::Task<> failing()
{
    // Suspends first, so the exception surfaces from the event loop and not within the call that
    // starts the action.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw std::runtime_error("disk on fire");
}

TEST(Debouncer, FailingActionIsLoggedAndLeavesTheDebouncerUsable)
{
    LogCapture log;
    Debouncer debouncer;
    Runs runs;
    runs.clock.start();
    // A negative delay, like the NaN further down, must still lead to a run.
    debouncer.debounce(-1s, [] { return failing(); });
    ASSERT_TRUE(spinUntil([&] { return log.contains(QStringLiteral("disk on fire")); }));
    debouncer.debounce(Seconds(std::nan("")), runs.action(QStringLiteral("after")));
    ASSERT_TRUE(spinUntil([&] { return !runs.names.isEmpty(); }));
}

} // namespace
