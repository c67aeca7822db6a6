/*
 * Checks that quitting applications by bundle identifier asks the right ones, waits for them to go
 * and reports a time-out as failure. The fixture hands LaunchControl an in-memory workspace, fills
 * it with applications that count their quit requests, and runs the coroutine under test to its
 * end. That workspace is set through a static call, so the destructor resets it before another
 * test runs. The last test goes without the fixture and quits a real process started from a bundle
 * on disk.
 */
#include "KwAppUpdater/LaunchControl.h"
#include "UpdateFixtures.h"
#include "core/Durations.h"
#include "support/RunTask.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace KwAppUpdater;

namespace {

struct FakeApplication : RunningApplication
{
    FakeApplication(std::optional<QString> id, bool terminated, int quitsAfterMs)
        : id(std::move(id)), terminated(terminated), quitsAfterMs(quitsAfterMs)
    {
    }
    std::optional<QString> bundleIdentifier() const override { return id; }
    bool isTerminated() const override { return terminated; }
    // The request is always accepted, but the flag changes later, from the event loop: even a
    // delay of 0 leaves isTerminated() false until events run. A negative delay sets no timer,
    // which models an application that ignores the request. The timer captures this, so the object
    // must outlive the delay.
    bool terminate() override
    {
        ++quitRequests;
        if (quitsAfterMs >= 0)
            QTimer::singleShot(quitsAfterMs, [this] { terminated = true; });
        return true;
    }
    std::optional<QString> id;
    bool terminated;
    int quitsAfterMs;
    int quitRequests = 0;
};

struct FakeWorkspace : ApplicationWorkspace
{
    std::vector<std::shared_ptr<RunningApplication>> runningApplications() override { return apps; }
    QCoro::Task<bool> openApplication(QString) override { co_return true; }
    std::vector<std::shared_ptr<RunningApplication>> apps;
};

class LaunchControlTest : public ::testing::Test
{
protected:
    LaunchControlTest() : workspace(std::make_shared<FakeWorkspace>())
    {
        LaunchControl::setWorkspaceForTesting(workspace);
    }
    ~LaunchControlTest() override { LaunchControl::setWorkspaceForTesting(nullptr); }
    std::shared_ptr<FakeApplication> add(std::optional<QString> id, bool terminated = false,
                                         int quitsAfterMs = 0)
    {
        auto app = std::make_shared<FakeApplication>(std::move(id), terminated, quitsAfterMs);
        workspace->apps.push_back(app);
        return app;
    }
    std::shared_ptr<FakeWorkspace> workspace;
    const QStringList ids{QStringLiteral("com.orlundt.karstwell"),
                          QStringLiteral("com.orlundt.karstwell.dev")};
};

TEST_F(LaunchControlTest, AsksOnlyExactlyMatchingRunningApplicationsToQuit)
{
    // Quitting after 300 ms forces a real wait, yet stays far below the 10 s time-out, so the
    // elapsed time tells a wait that ends with the application from one that runs out.
    auto release = add(QStringLiteral("com.orlundt.karstwell"), false, 300);
    // Differs in one capital letter and never terminates, so the wait can only succeed if
    // identifiers are compared case-sensitively.
    auto otherCase = add(QStringLiteral("com.orlundt.Karstwell"));
    auto gone = add(QStringLiteral("com.orlundt.karstwell.dev"), true);
    auto anonymous = add(std::nullopt);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(kwtest::runTask(LaunchControl::terminateApplications(ids, 10s, 50ms)));
    EXPECT_LT(clock.elapsed(), 9500) << "waited the whole 10 s time-out";
    EXPECT_EQ(release->quitRequests, 1);
    EXPECT_EQ(otherCase->quitRequests + gone->quitRequests + anonymous->quitRequests, 0);
}

TEST_F(LaunchControlTest, AnApplicationThatIgnoresTheRequestMakesTheWaitFail)
{
    auto stubborn = add(QStringLiteral("com.orlundt.karstwell"), false, -1);
    EXPECT_FALSE(kwtest::runTask(LaunchControl::terminateApplications(ids, 300ms, 0s)));
    EXPECT_EQ(stubborn->quitRequests, 1);
    // A time-out of 0 still looks once.
    workspace->apps.clear();
    EXPECT_TRUE(kwtest::runTask(LaunchControl::waitForTermination(ids, 0s, 200ms)));
}

TEST(SystemApplicationWorkspace, FindsAndQuitsAProgramRunningFromABundle)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("Karstwell.app"));
    updatetest::makeBundle(
        bundle,
        QStringLiteral("com.orlundt.karstwell.test-") + QString::number(QCoreApplication::applicationPid()),
        QStringLiteral("1.0"), QStringLiteral("1"), QString(), QStringLiteral("/bin/sleep"));
    // The process id keeps the identifier apart from that of another test run on the same
    // computer.
    const QString id =
        QStringLiteral("com.orlundt.karstwell.test-") + QString::number(QCoreApplication::applicationPid());
    QProcess program;
    program.start(bundle + QStringLiteral("/Contents/MacOS/Karstwell"), {QStringLiteral("30")});
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_EQ(LaunchControl::runningApplications({id}).size(), 1u);
    EXPECT_TRUE(kwtest::runTask(LaunchControl::terminateApplications({id}, 5s, 100ms)));
    // Lets QProcess collect the exited child before the running applications are listed again.
    program.waitForFinished(5000);
    EXPECT_TRUE(LaunchControl::runningApplications({id}).empty());
}

} // namespace
