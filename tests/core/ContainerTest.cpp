/*
 * Tests how a Container goes from empty to bound, and how SystemContext settles the architecture
 * and login shell it relies on. The first argument of bind limits it to the core services, and the
 * second wraps shell and command in tracking versions that share one tracker. The tests look
 * through these wrappers with dynamic casts to see which concrete classes were chosen. The last
 * test covers how a test run is recognised from the environment.
 */
#include "core/process/CommandTracker.h"
#include "core/Container.h"
#include "core/process/RealCommand.h"
#include "core/process/RealShell.h"
#include "core/process/TrackedCommand.h"
#include "core/process/TrackedShell.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(Container, StartsUnboundWithEveryServiceAbsent)
{
    Container c(QStringLiteral("arm64"), QStringLiteral("/bin/bash"));
    EXPECT_FALSE(c.bound);
    EXPECT_FALSE(c.filesystem);
    EXPECT_FALSE(c.shell);
    EXPECT_FALSE(c.command);
    EXPECT_FALSE(c.preferences);
}

TEST(Container, CoreOnlyUntrackedBindsTheRealCoreServices)
{
    Container c(QStringLiteral("arm64"), QStringLiteral("/bin/bash"));
    c.bind(true, false);
    EXPECT_TRUE(c.bound);
    ASSERT_TRUE(c.filesystem && c.paths && c.commandTracker && c.webApi && c.privilegedCommandRunner);
    EXPECT_EQ(c.commandTracker->limit, 200);
    // The cast gives null for a TrackedShell, so this also proves that nothing was wrapped around
    // the real one.
    EXPECT_TRUE(std::dynamic_pointer_cast<RealShell>(c.shell));
    EXPECT_TRUE(std::dynamic_pointer_cast<RealCommand>(c.command));
    EXPECT_FALSE(c.preferences || c.valet || c.phpEnvs || c.favorites || c.warningManager);
    EXPECT_TRUE(c.commandTracker->commands().isEmpty());
}

// The architecture decides the bin folder and the configured path decides the shell. /nowhere/fish
// does not exist, so /bin/zsh takes its place, while /bin/bash is kept.
TEST(Container, TheShellGetsThePrefixesBinFolderAndTheResolvedLoginShell)
{
    struct Case
    {
        QString architecture;
        QString configured;
        QString binPath;
        QString preferredShell;
    } cases[] = {
        {QStringLiteral("arm64"), QStringLiteral("/bin/bash"), QStringLiteral("/opt/homebrew/bin"),
         QStringLiteral("/bin/bash")},
        {QStringLiteral("arm64"), QStringLiteral("/nowhere/fish"), QStringLiteral("/opt/homebrew/bin"),
         QStringLiteral("/bin/zsh")},
        {QStringLiteral("x86_64"), QStringLiteral("/bin/bash"), QStringLiteral("/usr/local/bin"),
         QStringLiteral("/bin/bash")},
    };
    for (const Case& k : cases) {
        Container c(k.architecture, k.configured);
        c.bind(true, true);
        auto tracked = std::dynamic_pointer_cast<TrackedShell>(c.shell);
        // A tracked bind hides the RealShell one level down. The fatal check is needed because the
        // next line dereferences the result.
        ASSERT_TRUE(tracked);
        auto real = std::dynamic_pointer_cast<RealShell>(tracked->shell);
        ASSERT_TRUE(real);
        EXPECT_EQ(real->binPath, k.binPath) << k.architecture.toStdString();
        EXPECT_EQ(real->preferredShell, k.preferredShell) << k.configured.toStdString();
    }
}

TEST(Container, FullTrackedBindWrapsShellAndCommandIntoOneTracker)
{
    Container c(QStringLiteral("arm64"), QStringLiteral("/bin/bash"));
    c.bind(false, true);
    auto shell = std::dynamic_pointer_cast<TrackedShell>(c.shell);
    auto command = std::dynamic_pointer_cast<TrackedCommand>(c.command);
    ASSERT_TRUE(shell && command);
    EXPECT_TRUE(std::dynamic_pointer_cast<RealShell>(shell->shell));
    EXPECT_TRUE(std::dynamic_pointer_cast<RealCommand>(command->command));
    // Compares pointers, not contents: shell and command must report to the very same tracker.
    EXPECT_EQ(shell->tracker, c.commandTracker);
    EXPECT_EQ(command->tracker, c.commandTracker);
    EXPECT_TRUE(c.preferences && c.valet && c.phpEnvs && c.favorites && c.warningManager);
}

TEST(ContainerDeathTest, SecondBindStopsTheProgram)
{
    // In this style the child process starts the test program afresh instead of only forking,
    // which is more reliable when threads from earlier tests exist. Both bind calls happen in that
    // child, so the test process itself survives.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Container c(QStringLiteral("arm64"), QStringLiteral("/bin/bash"));
            c.bind(true, false);
            c.bind(true, false);
        },
        "You cannot call `bind` on a Container more than once\\.");
}

TEST(SystemContext, ResolvesOnlyUsableShells)
{
    kwtest::TempHome home;
    const QString notExecutable = home.file(QStringLiteral("plain"));
    // Opening for writing creates the file without execute permission, so the path exists but
    // cannot serve as a shell.
    QFile f(notExecutable);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    struct Case
    {
        QString configured;
        QString resolved;
    } cases[] = {
        {QStringLiteral("/bin/bash"), QStringLiteral("/bin/bash")},
        {QString(), QStringLiteral("/bin/zsh")},
        {QStringLiteral("/nowhere/fish"), QStringLiteral("/bin/zsh")},
        {notExecutable, QStringLiteral("/bin/zsh")},
    };
    for (const auto& c : cases) {
        SystemContext context(QStringLiteral("arm64"), c.configured);
        // The configured value is kept as given even when it is unusable; only the resolved one
        // falls back.
        EXPECT_EQ(context.shell.configured, c.configured);
        EXPECT_EQ(context.shell.resolved, c.resolved) << c.configured.toStdString();
    }
}

TEST(SystemContext, DeterminesArchitectureAndShellFromTheSystem)
{
    SystemContext context;
    // The actual values depend on the machine, so only their presence can be checked.
    EXPECT_FALSE(context.architecture.isEmpty());
    EXPECT_FALSE(context.shell.resolved.isEmpty());
}

#include "support/TestMode.h"

// A user's terminal may export TEST_MODE for their own work; only our own marker means a test run.
TEST(TestRunDetection, OnlyOurOwnMarkerMakesATestRun)
{
    kwtest::ScopedEnv noMarker("KARSTWELL_TEST_RUN", nullptr);
    kwtest::ScopedEnv noXcode("XCTestConfigurationFilePath", nullptr);
    {
        // Lives in an inner scope and is gone before the marker is set, so the later positive
        // answer cannot come from TEST_MODE.
        kwtest::ScopedEnv userVariable("TEST_MODE", "1");
        EXPECT_FALSE(isRunningTests());
    }
    kwtest::ScopedEnv marker("KARSTWELL_TEST_RUN", "1");
    EXPECT_TRUE(isRunningTests());
}
