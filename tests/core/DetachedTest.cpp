/*
 * Checks that a coroutine task nobody awaits still runs to its end and that its failure becomes a
 * log line. The detach tests hold their task at a gate, a QPromise whose future the task awaits,
 * then open the gate and turn the event loop until the task reports back through a bool. A
 * Log::Capture made before the task starts collects the lines to compare. The last test awaits its
 * task instead.
 */
#include "core/KarstwellError.h"
#include "core/Log.h"
#include "core/process/Detached.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

enum class Ending { finishes, throwsError, throwsNonStandard };

// Waits for the gate to open (so the task is still running when detach returns), then ends.
QCoro::Task<> work(QFuture<void> gate, Ending ending, bool* reached)
{
    co_await gate;
    *reached = true;
    if (ending == Ending::throwsError)
        throw KarstwellError(QStringLiteral("the disk is full"));
    if (ending == Ending::throwsNonStandard)
        throw 7;
}

QCoro::Task<int> counting(QFuture<void> gate, bool* reached)
{
    co_await gate;
    *reached = true;
    // Not a KarstwellError: the log line still has to carry the text from what().
    throw std::runtime_error("no answer");
}

// reached is a reference because the task sets it through its own pointer while this loop runs.
void openAndWait(QPromise<void>& gate, const bool& reached)
{
    gate.finish();
    // Wait for the condition, not a time: the task resumes on a later turn of the event loop.
    for (int turn = 0; turn < 100000 && !reached; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The task sets its flag before it ends, so one more turn handles what is still queued.
    QCoreApplication::processEvents();
}

struct DetachCase
{
    Ending ending;
    QStringList logged;
};

} // namespace

TEST(Detach, ATaskNobodyAwaitsRunsToItsEndAndLogsHowItFailed)
{
    const QList<DetachCase> cases = {
        {Ending::finishes, {}},
        {Ending::throwsError, {QStringLiteral("[E] Saving the limits: the disk is full")}},
        {Ending::throwsNonStandard, {QStringLiteral("[E] Saving the limits failed.")}},
    };
    for (const DetachCase& c : cases) {
        Log::Capture capture;
        QPromise<void> gate;
        gate.start();
        bool reached = false;
        detach(work(gate.future(), c.ending, &reached), "Saving the limits");
        EXPECT_FALSE(reached);
        openAndWait(gate, reached);
        EXPECT_TRUE(reached);
        EXPECT_EQ(capture.lines(), c.logged) << int(c.ending);
    }
}

TEST(Detach, ATaskWithAResultIsRunAndItsFailureLogged)
{
    Log::Capture capture;
    QPromise<void> gate;
    gate.start();
    bool reached = false;
    detach(counting(gate.future(), &reached), "Counting the sites");
    openAndWait(gate, reached);
    EXPECT_TRUE(reached);
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("[E] Counting the sites: no answer")});
}

TEST(Detach, AnAwaitedTaskEndsItsOwnFailureSoItsAwaiterGoesOn)
{
    Log::Capture capture;
    QPromise<void> gate;
    gate.start();
    // The gate is open before the task starts, so nothing has to open it while runTask waits.
    gate.finish();
    bool reached = false;
    kwtest::runTask(loggingFailures(work(gate.future(), Ending::throwsError, &reached), QStringLiteral("Detecting")));
    EXPECT_TRUE(reached);
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("[E] Detecting: the disk is full")});
}
