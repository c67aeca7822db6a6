/*
 * Feeds literal argument lists to AppDelegate::handleLaunchArguments and an edited fake machine to
 * Startup, then checks the log level, the logged text, the hook calls and the onboarding decision.
 * An onboarding test edits `configuration` first, and the edit takes effect only once it is
 * applied to the container, which decide() does before it asks a new Startup.
 */
#include "StartupFixture.h"

#include "app/AppDelegate.h"
#include "core/files/Paths.h"

using namespace kwtest;

class LaunchFlags : public StartupFixture
{
protected:
    // The level lives in the shared Log, so each test sets its own starting point;
    // OnlyExactFlagsCount relies on it when it expects warning at the end.
    LaunchFlags() { Log::shared().setVerbosity(Log::Verbosity::warning); }
    // The hook is static and holds a lambda that refers to a test's local counter, so it must not
    // outlive the test.
    ~LaunchFlags() override { AppDelegate::showCommandHistory = nullptr; }
};

TEST_F(LaunchFlags, VerboseAndCliTogetherPrintBothLinesAndEndAtCli)
{
    AppDelegate::handleLaunchArguments({QStringLiteral("karstwell"), QStringLiteral("--v"), QStringLiteral("--cli")});
    EXPECT_EQ(Log::shared().verbosity(), Log::Verbosity::cli);
    EXPECT_TRUE(log.contains(QStringLiteral("Extra verbose mode has been activated.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Extra CLI mode has been activated via --cli flag.")));
}

TEST_F(LaunchFlags, CommandHistoryOpensSilentlyAtTheDefaultLevel)
{
    int shown = 0;
    AppDelegate::showCommandHistory = [&] { ++shown; };
    AppDelegate::handleLaunchArguments({QStringLiteral("karstwell"), QStringLiteral("--ch")});
    EXPECT_EQ(shown, 1);
    // Read with the count above: the flag was acted on, and only its message is held back at the
    // warning level.
    EXPECT_FALSE(log.contains(QStringLiteral("Displaying command history window")));
}

TEST_F(LaunchFlags, OnlyExactFlagsCount)
{
    int shown = 0;
    AppDelegate::showCommandHistory = [&] { ++shown; };
    // Near misses of both kinds: one dash too few (-v, -cli), and a real flag with more letters
    // after it (--verbose, --chx), which a prefix match would accept.
    AppDelegate::handleLaunchArguments({QStringLiteral("karstwell"), QStringLiteral("-v"), QStringLiteral("--verbose"),
                                        QStringLiteral("-cli"), QStringLiteral("--chx")});
    EXPECT_EQ(Log::shared().verbosity(), Log::Verbosity::warning);
    EXPECT_EQ(shown, 0);
}

class OnboardingDisposition : public StartupFixture
{
protected:
    Startup::OnboardingDisposition decide()
    {
        TestableConfigurationLoader::apply(configuration, *container);
        Startup startup(container);
        return runTask(startup.determineOnboardingDisposition());
    }
    void firstLaunch() { configuration.internalStatsOverrides.insert(QStringLiteral("times_launched"), 0); }
    void withoutComposer()
    {
        for (const char* path : {"/usr/local/bin/composer", "/opt/homebrew/bin/composer", "/usr/local/homebrew/bin/composer"})
            removeFile(QString::fromLatin1(path));
    }
    void withoutPhp()
    {
        removeFile(QStringLiteral("/opt/homebrew/bin/php"));
        // Removing the executable is not enough, because a formula folder alone counts as PHP; the
        // listing must come back empty too.
        configuration.shellOutput.insert(QStringLiteral("ls '/opt/homebrew/opt' | grep php"), BatchFakeShellOutput::instant(QString()));
    }
};

TEST_F(OnboardingDisposition, WithoutHomebrewTheWizardRunsOnAnyLaunch)
{
    removeFile(QStringLiteral("/opt/homebrew/bin/brew"));
    EXPECT_EQ(decide(), Startup::OnboardingDisposition::wizard);
    // Missing Homebrew settles the decision before the developer tools are probed.
    EXPECT_EQ(indexOf(QStringLiteral("xcode-select")), -1);
}

TEST_F(OnboardingDisposition, ALaterLaunchWithHomebrewNeverGetsTheWizard)
{
    withoutPhp();
    withoutComposer();
    EXPECT_EQ(decide(), Startup::OnboardingDisposition::normal);
}

TEST_F(OnboardingDisposition, TheFirstLaunchNeedsDeveloperToolsPhpAndComposer)
{
    firstLaunch();
    EXPECT_EQ(decide(), Startup::OnboardingDisposition::normal);

    // Composer is the only thing that changes between the two decisions, so it alone turns normal
    // into wizard.
    withoutComposer();
    EXPECT_EQ(decide(), Startup::OnboardingDisposition::wizard);
}

TEST_F(OnboardingDisposition, DeveloperToolsThatWarnOnStandardErrorCountAsMissing)
{
    firstLaunch();
    configuration.shellOutput.insert(QStringLiteral("/usr/bin/xcode-select -p"),
                                     BatchFakeShellOutput::instant(QStringLiteral("/Library/Developer/CommandLineTools\n"),
                                                                   QStringLiteral("warning: something\n")));
    // The probe below is called directly, not through decide(), so the edited configuration has to
    // be applied here.
    TestableConfigurationLoader::apply(configuration, *container);
    const Startup::ProbeResult tools = runTask(Startup::developerToolsInstalled(container.get()));
    EXPECT_FALSE(tools.found);
    // The path is still reported, without its line break, although the warning makes `found`
    // false.
    EXPECT_EQ(tools.path, QStringLiteral("/Library/Developer/CommandLineTools"));
    EXPECT_EQ(decide(), Startup::OnboardingDisposition::wizard);
}

TEST_F(OnboardingDisposition, APhpFormulaFolderWithoutTheExecutableStillCountsAsPhp)
{
    // The formula listing is left as it was, so the probe falls back to the folder and reports
    // that as the path.
    removeFile(QStringLiteral("/opt/homebrew/bin/php"));
    TestableConfigurationLoader::apply(configuration, *container);
    const Startup::ProbeResult php = runTask(Startup::phpBinaryAvailable(container.get()));
    EXPECT_TRUE(php.found);
    EXPECT_EQ(php.path, QStringLiteral("/opt/homebrew/opt/php"));
}
