// The listener that keeps the tests of one program apart: what it finds after a test, and that it
// fails the test that left work running.
#include "app/update/AppUpdater.h"
#include "platform/Browser.h"
#include "platform/Opener.h"
#include "valet/Packagist.h"
#include "support/RunTask.h"
#include "support/TestIsolation.h"

#include "core/process/RunBlocking.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(TestIsolation, NamesAndStopsATimerLeftPendingAndLetsShortWorkEnd)
{
    // Owned by the application, so the timer would outlive the test body; the test deletes it
    // itself once the leftovers have been examined.
    auto* left = new QTimer(QCoreApplication::instance());
    left->setObjectName(QStringLiteral("left-behind"));
    // A QTimer repeats unless told otherwise, so this one would not end by waiting for it.
    left->start(300);
    bool singleShotRan = false;
    // Its context is still alive during the drain, so this call counts as the second leftover.
    QTimer::singleShot(60000, left, [&singleShotRan] { singleShotRan = true; });
    // A single shot whose context is gone can no longer run: not reported.
    {
        QObject context;
        QTimer::singleShot(60000, &context, [] {});
    }
    // Short blocking work and queued calls are waited for, not reported.
    bool queuedRan = false;
    QMetaObject::invokeMethod(left, [&queuedRan] { queuedRan = true; }, Qt::QueuedConnection);
    auto shortWork = [] { QThread::msleep(50); };
    auto running = runBlocking(std::move(shortWork));

    const QStringList leftovers = kwtest::isolation::drainAndCollectLeftovers();
    EXPECT_TRUE(queuedRan);
    // Two are expected: the 300 ms timer and the single shot bound to it. The one with the
    // destroyed context, the queued call and the 50 ms of work must not appear.
    ASSERT_EQ(leftovers.size(), 2) << leftovers.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(leftovers.filter(QStringLiteral("a 300 ms timer still pending on QTimer \"left-behind\" in QApplication "
                                                "(made during this test)")).size() == 1)
        << leftovers.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(leftovers.filter(QStringLiteral("a 60000 ms timer still pending on a QTimer::singleShot call")).size(), 1)
        << leftovers.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(left->isActive()) << "the timer is stopped, so that it cannot fire in a later test";
    // A second drain finds nothing, which shows that the first one stopped what it reported.
    EXPECT_TRUE(kwtest::isolation::drainAndCollectLeftovers().isEmpty());
    delete left;
    // The task is taken to its end here, so that it does not reach into the next test.
    kwtest::runTask(std::move(running));
    EXPECT_FALSE(singleShotRan);
}

TEST(TestIsolation, ATaskLeftSuspendedByAnExceptionIsCountedUntilItEnds)
{
    // The coroutine keeps pointers to these locals, so the test may not return before the task has
    // ended.
    QTimer pause;
    pause.setSingleShot(true);
    bool resumed = false;
    // The state comes in as parameters because a coroutine copies those into its frame, while
    // captures would stay in the lambda object.
    auto waits = [](QTimer* timer, bool* resumed) -> QCoro::Task<> {
        timer->start(30);
        co_await timeoutOf(*timer);
        *resumed = true;
    };
    // A type of its own, so that no other exception can satisfy the expectation.
    struct Thrown
    {
    };
    // The event loop is left by an exception while the task waits, as a stubbed exit leaves it.
    QTimer::singleShot(0, [] { throw Thrown{}; });
    EXPECT_THROW(kwtest::runTask(waits(&pause, &resumed)), Thrown);
    EXPECT_EQ(kwtest::abandonedTasksRunning(), 1);
    // The wait normally ends soon after the 30 ms timer resumes the task; 60000 is only an upper
    // bound for a slow machine.
    EXPECT_TRUE(kwtest::spinUntil([] { return kwtest::abandonedTasksRunning() == 0; }, 60000));
    EXPECT_TRUE(resumed);
}

// Run only as a child of the test below (disabled tests run only when asked for).
TEST(TestIsolationDeliberate, DISABLED_LeavesATimerRunning)
{
    // Owned by the application and not deleted, so it is still running when the test body ends.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setObjectName(QStringLiteral("deliberately-left"));
    timer->start(300);
}

TEST(TestIsolation, TheListenerFailsTheTestThatLeftATimerRunning)
{
    // Runs this same program again, so the expected failure counts against the child and not
    // against this run. Both arguments are needed: the filter picks the test, and the second one
    // lets a disabled test run.
    QProcess child;
    // Merged, so that the output of gtest and the listener's message can be searched as one text.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TestIsolationDeliberate.DISABLED_LeavesATimerRunning"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_NE(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("The test left work running after its end")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("a 300 ms timer still pending on QTimer \"deliberately-left\"")))
        << output.toStdString();
    // The body of that test has no expectation of its own, so the failure has to come from the
    // listener.
    EXPECT_TRUE(output.contains(QStringLiteral("[  FAILED  ] TestIsolationDeliberate.DISABLED_LeavesATimerRunning")))
        << output.toStdString();
}

TEST(TestReset, RunsEveryRegisteredResetAfterEachTest)
{
    // Static, because the registered reset stays behind after this test and would otherwise write
    // to a dead local.
    static int resets = 0;
    static const bool registered = kwtest::TestReset::add(QStringLiteral("a counter"), [] { ++resets; });
    ASSERT_TRUE(registered);
    // Compared with the count before, not with 0, since earlier resets may have raised it when the
    // test is repeated.
    const int before = resets;
    kwtest::TestReset::runAll();
    EXPECT_EQ(resets, before + 1);

    static QString setting = QStringLiteral("as the program starts");
    // keep remembers the value the variable has now, so it must be registered before the test
    // changes it.
    static const bool kept = kwtest::TestReset::keep(QStringLiteral("a setting"), setting);
    ASSERT_TRUE(kept);
    setting = QStringLiteral("as a test left it");
    kwtest::TestReset::runAll();
    EXPECT_EQ(setting, QStringLiteral("as the program starts"));
}

TEST(TestReset, TheDoorsATestPointedElsewhereAreTheProgramsOwnForTheNextTest)
{
    // Taken before the doors are redirected, as the values the reset has to bring back.
    const QUrl publicRepository = Packagist::repository();
    const QUrl caskUrl = AppUpdater::caskUrl();
    int opened = 0;
    int browsed = 0;
    // This double returns true, so the false expected from openUrl below also shows that it is
    // gone.
    platform::setOpenerForTesting([&opened](const platform::OpenRequest&) { return ++opened > 0; });
    platform::setBrowserForTesting([&browsed](const QUrl&) { ++browsed; });
    Packagist::setRepositoryForTesting(QUrl(QStringLiteral("http://127.0.0.1:1/")));
    AppUpdater::setCaskUrlForTesting(QUrl(QStringLiteral("http://127.0.0.1:1/cask.rb")));

    // Clears the hooks while the counters they refer to still exist.
    kwtest::TestReset::runAll();

    EXPECT_FALSE(platform::openUrl(QUrl(QStringLiteral("https://example.test/"))));
    platform::openInBrowser(QUrl(QStringLiteral("https://example.test/")));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(browsed, 0);
    EXPECT_EQ(Packagist::repository(), publicRepository);
    EXPECT_EQ(AppUpdater::caskUrl(), caskUrl);
}

} // namespace
