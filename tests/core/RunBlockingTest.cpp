#include "core/KarstwellError.h"
#include "core/process/RunBlocking.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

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
    auto work = [main, &report] {
        report.workOffMain = QThread::currentThread() != main;
        return 42;
    };
    report.value = co_await runBlocking(std::move(work));
    report.resumedOnMain = QThread::currentThread() == main;
    co_return report;
}

QCoro::Task<int> failingWork()
{
    co_return co_await runBlocking([]() -> int { throw KarstwellError(QStringLiteral("boom")); });
}

QCoro::Task<qint64> timedDelay(Seconds pause)
{
    QElapsedTimer timer;
    timer.start();
    co_await delay(pause);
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

TEST(RunBlocking, WorkThatHangsCannotStarveOtherWork)
{
    // More hung pieces of work than there are cores, as a few hung tools would leave.
    std::atomic<bool> release{false};
    std::vector<QCoro::Task<>> hung;
    for (int i = 0; i < QThread::idealThreadCount() + 4; ++i) {
        auto wait = [&release] {
            while (!release)
                QThread::msleep(5);
        };
        hung.push_back(runBlocking(std::move(wait)));
    }
    auto quick = [] { return 42; };
    auto task = runBlocking(std::move(quick));
    QElapsedTimer timer;
    timer.start();
    while (!task.isReady() && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const bool finished = task.isReady();
    release = true;
    for (auto& t : hung)
        kwtest::runTask(std::move(t));
    EXPECT_TRUE(finished) << "other work waited behind the hung work";
}

TEST(RunBlocking, WaitingForAtMostATimeGivesNothingWhenTheWorkOverruns)
{
    auto slow = [] {
        QThread::msleep(1500);
        return 1;
    };
    EXPECT_EQ(kwtest::runTask(runBlockingFor(200ms, std::move(slow))), std::nullopt);
    auto fast = [] { return 7; };
    EXPECT_EQ(kwtest::runTask(runBlockingFor(5s, std::move(fast))), std::optional<int>(7));
    auto failing = []() -> int { throw KarstwellError(QStringLiteral("no")); };
    EXPECT_THROW(kwtest::runTask(runBlockingFor(5s, std::move(failing))), KarstwellError);
}

TEST(Delay, PausesWithoutBlockingTheEventLoop)
{
    bool timerRan = false;
    QTimer::singleShot(50, [&] { timerRan = true; });
    const qint64 elapsed = kwtest::runTask(timedDelay(300ms));
    EXPECT_GE(elapsed, 290);
    EXPECT_TRUE(timerRan);
}
