/*
 * Runs small pieces of work through the awaitable helpers and records on which thread the work ran
 * and where its caller went on. The coroutines at the top await one helper and return what they
 * saw; the tests drive them to their end with kwtest::runTask and check the report afterwards.
 * Values, errors, time limits, pauses and hung work are covered first. The last part checks how
 * the tools of a container decide between the awaiting thread and the pool.
 */
#include "core/Container.h"
#include "core/KarstwellError.h"
#include "core/files/RealFileSystem.h"
#include "core/process/RealCommand.h"
#include "core/process/RunBlocking.h"
#include "core/testing/TestableCommand.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>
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
    // The work writes into report by reference. That holds because the coroutine is suspended at
    // the co_await until the work is done, which keeps its frame and report alive.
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
    // The lambda has no return statement, so its type would be deduced as void; the written int
    // makes the awaited result fit the task.
    co_return co_await runBlocking([]() -> int { throw KarstwellError(QStringLiteral("boom")); });
}

QCoro::Task<qint64> timedDelay(Seconds pause)
{
    // The clock starts inside the coroutine, so the result covers the pause and the resumption but
    // not the set-up in the caller.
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
    // With 8 cores this makes 12 hung pieces. A pool limited to one thread per core would have
    // none left for the quick work below.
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
    // The limit of 30 seconds turns starvation into a failed expectation instead of a test that
    // does not end.
    while (!task.isReady() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Read before the release: once the hung work ends, the quick work would finish even in a
    // starved pool and the test would prove nothing.
    const bool finished = task.isReady();
    // Has to come before the loop that awaits the hung tasks, which would otherwise wait forever.
    // They are all awaited before the test returns because their lambdas refer to the local
    // release.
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
    // 1500 ms of work against a limit of 200 ms. The lambda captures nothing, so it depends on no
    // local of this test if it is still running after the answer.
    EXPECT_EQ(kwtest::runTask(runBlockingFor(200ms, std::move(slow))), std::nullopt);
    auto fast = [] { return 7; };
    EXPECT_EQ(kwtest::runTask(runBlockingFor(5s, std::move(fast))), std::optional<int>(7));
    auto failing = []() -> int { throw KarstwellError(QStringLiteral("no")); };
    // An error within the limit arrives as an exception and is not turned into the empty optional
    // of an overrun.
    EXPECT_THROW(kwtest::runTask(runBlockingFor(5s, std::move(failing))), KarstwellError);
}

TEST(Delay, PausesWithoutBlockingTheEventLoop)
{
    bool timerRan = false;
    QTimer::singleShot(50, [&] { timerRan = true; });
    // The 50 ms timer can fire during the 300 ms pause only if the event loop keeps turning. A
    // pause that blocked the thread would leave timerRan false.
    const qint64 elapsed = kwtest::runTask(timedDelay(300ms));
    EXPECT_GE(elapsed, 290);
    EXPECT_TRUE(timerRan);
}

namespace {

struct MachineWorkReport
{
    bool ranBeforeTheFirstWait = false;
    bool workOnMain = false;
    int value = 0;
};

// Awaits the same work through the variant with a time limit or the one without. An overrun would
// come back as -1, which cannot be mistaken for the expected 42.
QCoro::Task<int> machineWorkOn(Container* machine, MachineWorkReport* report, bool within)
{
    QThread* main = QCoreApplication::instance()->thread();
    auto work = [main, report] {
        report->workOnMain = QThread::currentThread() == main;
        return 42;
    };
    if (within) {
        const std::optional<int> answer = co_await runMachineWorkFor(machine, 5s, std::move(work));
        co_return answer.value_or(-1);
    }
    co_return co_await runMachineWork(machine, std::move(work));
}

} // namespace

// Work on a machine answered from memory stays on the awaiting thread and still goes on from the
// event loop; as soon as any of its tools can wait, the work goes to the pool.
TEST(RunBlocking, MachineWorkLeavesTheMainThreadOnlyWhereAToolCanWait)
{
    // Builds a machine whose three tools all answer from memory, with command and shell working on
    // the same fake file system. Each case starts from a new one, so a change made for one case
    // does not reach the next.
    auto described = [] {
        auto c = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
        auto fs = std::make_shared<TestableFileSystem>();
        c->filesystem = fs;
        c->command = std::make_shared<TestableCommand>(QHash<QString, QString>(), fs);
        c->shell = std::make_shared<TestableShell>(QHash<QString, BatchFakeShellOutput>(), false,
                                                   TestableShell::defaultPath, fs);
        return c;
    };
    struct Case
    {
        const char* name;
        // Replaces or alters one tool of the machine. A null function stands for the case in which
        // no container is passed at all.
        std::function<void(Container&)> change;
        bool onMain;
    } cases[] = {
        {"every tool answers from memory", [](Container&) {}, true},
        {"the shell may wait out delays",
         [](Container& c) { std::static_pointer_cast<TestableShell>(c.shell)->setAllowsDelayedCommands(true); }, false},
        {"a real file system", [](Container& c) { c.filesystem = std::make_shared<RealFileSystem>(&c); }, false},
        {"a real command runner", [](Container& c) { c.command = std::make_shared<RealCommand>(); }, false},
        {"no container", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Container> machine = described();
        if (c.change)
            c.change(*machine);
        for (const bool within : {false, true}) {
            MachineWorkReport report;
            QCoro::Task<int> task = machineWorkOn(c.change ? machine.get() : nullptr, &report, within);
            // At this point workOnMain can be true only if the work already ran on this thread
            // inside the call, before anything was awaited.
            report.ranBeforeTheFirstWait = report.workOnMain;
            EXPECT_EQ(kwtest::runTask(std::move(task)), 42);
            EXPECT_FALSE(report.ranBeforeTheFirstWait) << "the work ran inside the call";
            EXPECT_EQ(report.workOnMain, c.onMain);
        }
    }
    // An error of work done in place reaches the caller as from the pool.
    const std::shared_ptr<Container> machine = described();
    auto failing = []() -> int { throw KarstwellError(QStringLiteral("no")); };
    EXPECT_THROW(kwtest::runTask(runMachineWork(machine.get(), std::move(failing))), KarstwellError);
}
