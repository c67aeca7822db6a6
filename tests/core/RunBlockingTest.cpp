#include "core/KarstwellError.h"
#include "core/process/RunBlocking.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

struct ThreadReport
{
    bool workOffMain = false;
    bool resumedOnMain = false;
    int value = 0;
};

QCoro::Task<ThreadReport> runOnPoolAndComeBack()
{
    ThreadReport report;
    QThread* main = QCoreApplication::instance()->thread();
    report.value = co_await runBlocking([main, &report] {
        report.workOffMain = QThread::currentThread() != main;
        return 42;
    });
    report.resumedOnMain = QThread::currentThread() == main;
    co_return report;
}

QCoro::Task<int> failingWork()
{
    co_return co_await runBlocking([]() -> int { throw KarstwellError(QStringLiteral("boom")); });
}

QCoro::Task<qint64> timedDelay(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    co_await delay(seconds);
    co_return timer.elapsed();
}

} // namespace

TEST(RunBlocking, WorkRunsOnThePoolAndTheCallerResumesOnTheMainThread)
{
    const ThreadReport report = kwtest::runTask(runOnPoolAndComeBack());
    EXPECT_TRUE(report.workOffMain);
    EXPECT_TRUE(report.resumedOnMain);
    EXPECT_EQ(report.value, 42);
}

TEST(RunBlocking, AnErrorOfTheWorkReachesTheCallerWithItsType)
{
    try {
        kwtest::runTask(failingWork());
        FAIL() << "expected an error";
    } catch (const KarstwellError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("boom"));
    }
}

TEST(Delay, PausesWithoutBlockingTheEventLoop)
{
    bool timerRan = false;
    QTimer::singleShot(50, [&] { timerRan = true; });
    const qint64 elapsed = kwtest::runTask(timedDelay(0.3));
    EXPECT_GE(elapsed, 290);
    EXPECT_TRUE(timerRan);
}
