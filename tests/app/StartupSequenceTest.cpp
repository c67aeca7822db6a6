/*
 * Runs the whole start-up against a simulated machine and judges it by the captured log, the
 * recorded alerts and the state left in the shared services. A test first edits the configuration,
 * the scripted answers or the launch services, then calls boot(), which applies the machine,
 * connects the PHP environments and drives the start-up to its end, so edits have to come before
 * it. Tests that must reach the container or the start-up object between those steps spell the
 * steps out themselves. In the log checks, indexOf gives the first matching line or -1, while
 * count matches line beginnings.
 */
#include "StartupFixture.h"

#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/Valet.h"

#include <algorithm>

using namespace kwtest;

namespace {
// These are keys of the simulated file system, so removing one changes only the test's
// configuration and not the disk.
const QString brewPath = QStringLiteral("/opt/homebrew/bin/brew");
const QString phpPath = QStringLiteral("/opt/homebrew/bin/php");
} // namespace

class StartupSequence : public StartupFixture
{
};

TEST_F(StartupSequence, ALaterLaunchPassesEveryCheckInOrderAndRunsThePostLaunchTasks)
{
    boot();
    // Ten more milliseconds of event loop let work still queued when run() returns finish before
    // its traces are read.
    spinFor(10);

    // Entries are matched as parts of a line, so those with a varying tail, such as an elapsed
    // time or a version list, stop before it.
    const QStringList milestones{
        QStringLiteral("Determined onboarding flow: normal"),
        QStringLiteral("Now running 6 core checks!"),
        QStringLiteral("[PASS] `/opt/homebrew/bin/brew` exists"),
        QStringLiteral("[PASS] `ls /opt/homebrew/opt | grep php` returned php result"),
        QStringLiteral("[PASS] `/opt/homebrew/bin/php` exists"),
        QStringLiteral("[PASS] no `dyld` issue"),
        QStringLiteral("[PASS] `brew info php --json` could parse valid JSON"),
        QStringLiteral("[PASS] `brew` alias is not nil and valid"),
        QStringLiteral("Now running 11 valet checks!"),
        QStringLiteral("[PASS] valet version is supported"),
        QStringLiteral("Karstwell has determined the application has successfully passed all checks."),
        QStringLiteral("Karstwell has extracted the version number of Valet: 4.8.1"),
        QStringLiteral("The services manager knows about "),
        QStringLiteral("Experimental PHP versions are: ["),
        QStringLiteral("Karstwell was quick; elapsed time: "),
        QStringLiteral("Karstwell is ready to serve!"),
    };
    qsizetype previous = -1;
    for (const QString& milestone : milestones) {
        const qsizetype at = indexOf(milestone);
        ASSERT_GT(at, previous) << qPrintable(milestone);
        previous = at;
    }
    // The 6 core checks and the 11 valet checks add up to 17.
    EXPECT_EQ(count(QStringLiteral("[PASS] ")), 17);
    EXPECT_EQ(count(QStringLiteral("[FAIL] ")), 0);
    EXPECT_TRUE(App::hasFinishedBooting);
    EXPECT_TRUE(MainMenu::shared().isStatusItemEnabled());
    EXPECT_EQ(MainMenu::shared().iconText(), QStringLiteral("8.4"));
    // A launch adds one to the stored count (the first-launch test sees 0 become 1), so 4 means
    // that the demo machine starts from 3.
    EXPECT_EQ(Stats::integer(QStringLiteral("times_launched")), 4);
    // Comparing whole lists fixes the order as well: the look for a finished update comes before
    // the scheduled check.
    EXPECT_EQ(updates->calls, (QStringList{QStringLiteral("checkIfUpdateWasPerformed"),
                                           QStringLiteral("performScheduledCheck")}));
    EXPECT_EQ(welcomeTours, 0);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_FALSE(container->phpEnvs->isBusy());
    EXPECT_FALSE(container->valet->sites.isEmpty());
    EXPECT_FALSE(container->valet->isBusy);
}

TEST_F(StartupSequence, TheVeryFirstLaunchShowsTheWelcomeTourInsteadOfTheUpdateCheck)
{
    // The count has to be overridden before boot(), which hands the configuration to the
    // container.
    configuration.internalStatsOverrides.insert(QStringLiteral("times_launched"), 0);
    boot();
    // The tour may open only after run() has returned, so the test waits for the counter rather
    // than reading it at once.
    spinUntil([&] { return welcomeTours > 0; });

    EXPECT_GE(indexOf(QStringLiteral("Determined onboarding flow: normal")), 0); // tools, PHP and Composer present
    // A missing welcome line would give -1, which is greater than no position, so this also proves
    // that the line was logged.
    EXPECT_GT(indexOf(QStringLiteral("Should present the welcome screen!")), indexOf(QStringLiteral("Karstwell is ready to serve!")));
    EXPECT_EQ(welcomeTours, 1);
    EXPECT_EQ(updates->calls, QStringList{QStringLiteral("checkIfUpdateWasPerformed")});
    EXPECT_EQ(Stats::integer(QStringLiteral("times_launched")), 1);
    EXPECT_EQ(indexOf(QStringLiteral("PHP Guard")), -1);
}

TEST_F(StartupSequence, AFailedCheckAnsweredWithContinueGoesOnAndSaysSoAtTheEnd)
{
    removeFile(phpPath);
    startupAnswers = {EnvironmentAlertOutcome::shouldContinue};
    boot();

    // This must stop the test on failure, since first() may not be called on an empty list.
    ASSERT_EQ(startup->shown.size(), 1);
    const EnvironmentCheck& failed = startup->shown.first();
    EXPECT_EQ(failed.name, QStringLiteral("`/opt/homebrew/bin/php` exists"));
    EXPECT_EQ(failed.fixDescription, QStringLiteral("'/opt/homebrew/bin/brew' link php"));
    // The conversion asks only whether a fix is attached; it does not run it.
    EXPECT_TRUE(static_cast<bool>(failed.fixCommand));
    EXPECT_TRUE(failed.descriptionText.contains(phpPath));
    EXPECT_GE(indexOf(QStringLiteral("[FAIL] `/opt/homebrew/bin/php` exists (")), 0);
    EXPECT_EQ(count(QStringLiteral("[PASS] ")), 16); // the checks after it still ran
    EXPECT_EQ(indexOf(QStringLiteral("successfully passed all checks")), -1);
    EXPECT_GE(indexOf(QStringLiteral("passes all checks; fixed automatically: `/opt/homebrew/bin/php` exists.")), 0);
    EXPECT_TRUE(App::hasFinishedBooting);
}

TEST_F(StartupSequence, RetryStopsTheChecksShowsTheCannotStartAlertAndStartsOver)
{
    removeFile(phpPath);
    // The file stays missing, so the same check fails in both rounds. The first round takes the
    // retry answer and the second takes continue, which lets the start-up finish.
    startupAnswers = {EnvironmentAlertOutcome::shouldRetryStartup, EnvironmentAlertOutcome::shouldContinue};
    // This queue serves the KwAlert presenter and is separate from startupAnswers, which serves
    // the failed checks.
    alertAnswers = {KwAlert::firstButton}; // the cannot-start alert's retry
    boot();

    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().title, localized(QStringLiteral("alert.cannot_start.title")));
    EXPECT_EQ(alerts.first().primary, localized(QStringLiteral("alert.cannot_start.retry")));
    EXPECT_EQ(alerts.first().urgency, KwAlertUrgency::bringToFront);
    // Two onboarding lines show that a retry begins again at the onboarding decision, not just at
    // the checks.
    EXPECT_EQ(count(QStringLiteral("Determined onboarding flow: ")), 2);
    EXPECT_EQ(count(QStringLiteral("Now running 6 core checks!")), 2);
    // The first round stopped at the failed check: the valet group ran only in the second.
    EXPECT_EQ(count(QStringLiteral("Now running 11 valet checks!")), 1);
    EXPECT_EQ(count(QStringLiteral("Karstwell is ready to serve!")), 1);
}

TEST_F(StartupSequence, TheCannotStartAlertsCloseButtonEndsTheProcessWithStatusOne)
{
    removeFile(phpPath);
    startupAnswers = {EnvironmentAlertOutcome::shouldRetryStartup};
    alertAnswers = {KwAlert::secondButton};
    // Retry leads to the cannot-start alert, whose second button ends the process. The fixture's
    // exit handler throws ProcessEnded{1} instead, and endStatusOf turns that into 1; a normal
    // return would give -1.
    EXPECT_EQ(endStatusOf([this] { boot(); }), 1);
    EXPECT_FALSE(App::hasFinishedBooting);
}

TEST_F(StartupSequence, WithoutValetItsGroupIsSkippedAndItsLaunchStepsDoNotRun)
{
    // The directory goes by prefix, so everything below it disappears, while both valet binaries
    // go by exact path.
    removeTree(QStringLiteral("/Users/user/.config/valet"));
    removeFile(QStringLiteral("/opt/homebrew/bin/valet"));
    removeFile(QStringLiteral("/Users/user/.composer/vendor/bin/valet"));
    boot();

    EXPECT_EQ(count(QStringLiteral("Skipping valet checks!")), 1);
    // Only the core group counts here: skipped checks leave no pass line.
    EXPECT_EQ(count(QStringLiteral("[PASS] ")), 6);
    EXPECT_EQ(indexOf(QStringLiteral("The services manager knows about")), -1);
    EXPECT_TRUE(App::hasFinishedBooting);
}

TEST_F(StartupSequence, WithoutHomebrewTheWizardDecidesAndTheOnlyAnswerToTheAlertIsToQuit)
{
    removeFile(brewPath);
    TestableConfigurationLoader::apply(configuration, *container);
    // boot() is not used because realAlert has to be set after the object exists and before it
    // runs.
    startup = std::make_unique<ScriptedStartup>(container);
    startup->realAlert = true;
    // With the real alert the request reaches the fixture's presenter. Its answer queue is empty,
    // so it presses the first button, which here quits.
    EXPECT_EQ(endStatusOf([this] { runTask(startup->run()); }), 1);
    EXPECT_GE(indexOf(QStringLiteral("Determined onboarding flow: wizard")), 0);
    EXPECT_GE(indexOf(QStringLiteral("Outcome of onboarding: skipped")), 0);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().title, localized(QStringLiteral("alert.homebrew_missing.title")));
    EXPECT_TRUE(alerts.first().description.contains(QStringLiteral("Apple Silicon")));
    EXPECT_TRUE(alerts.first().description.contains(brewPath));
    EXPECT_FALSE(alerts.first().secondary.has_value());
}

TEST_F(StartupSequence, ASlowStartShowsTheTimeOutAlertWhoseDefaultButtonKeepsWaiting)
{
    // The 20 ms limit runs out while detectApplications is still held for 300 ms. The fixture's
    // destructor puts the usual limit back.
    Startup::startupTimeout = 20ms;
    launchServices->detectApplicationsDelayMs = 300;
    boot();

    EXPECT_GE(indexOf(QStringLiteral("Karstwell was slow; elapsed time: ")), 0);
    EXPECT_EQ(indexOf(QStringLiteral("Karstwell was quick")), -1);
    // No answer was queued, so the presenter pressed the first button and the start-up carried on
    // to its end.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().title, localized(QStringLiteral("startup.timeout.title")));
    EXPECT_EQ(alerts.first().primary, localized(QStringLiteral("startup.timeout.ignore")));
    EXPECT_EQ(alerts.first().secondary, localized(QStringLiteral("alert.cannot_start.close")));
    EXPECT_EQ(alerts.first().urgency, KwAlertUrgency::urgentRequestAttention);
    EXPECT_TRUE(App::hasFinishedBooting);
}

TEST_F(StartupSequence, QuittingFromTheTimeOutAlertEndsTheProcessWithStatusOne)
{
    Startup::startupTimeout = 20ms;
    launchServices->detectApplicationsDelayMs = 300;
    alertAnswers = {KwAlert::secondButton};
    // Unlike the cannot-start case, hasFinishedBooting is not checked: the start-up is still
    // suspended when the status arrives and runs on during teardown.
    EXPECT_EQ(endStatusOf([this] { boot(); }), 1);
}

TEST_F(StartupSequence, AUrlThatArrivedDuringStartUpIsActedOnOnceRightAfterReady)
{
    configuration.preferenceOverrides.insert(PreferenceName::allowProtocolForIntegrations, PreferenceOverride::boolean(true));
    App::shared().deferredURL = QUrl(QStringLiteral("karstwell://services/restart/nginx"));
    TestableConfigurationLoader::apply(configuration, *container);
    // The recorder wraps the shell the container holds at this moment, so it goes in after the
    // machine is applied and before the start-up runs its first line.
    auto recorder = std::make_shared<ForwardingShell>(container->shell);
    container->shell = recorder;
    AppDelegate::connectPhpEnvironments(*container);
    startup = std::make_unique<ScriptedStartup>(container);
    // -1 stands for onReady never having been called.
    qsizetype ranBeforeReady = -1;
    startup->onReady = [&] { ranBeforeReady = recorder->ran().size(); };
    runTask(startup->run());
    // Single quotes are stripped before matching, so a line with 'nginx' in quotes counts as well.
    // The lambda takes its line by value because remove() changes it.
    const auto restarts = [&] {
        const QStringList lines = recorder->ran();
        return std::count_if(lines.begin(), lines.end(),
                             [](QString line) { return line.remove(QLatin1Char('\'')).contains(QStringLiteral("services restart nginx")); });
    };
    // Homebrew is asked to restart nginx once, and only after ready.
    ASSERT_TRUE(spinUntil([&] { return restarts() == 1; }));
    // The wait above ends at the first restart; these 20 ms give a second one the chance to show
    // up.
    spinFor(20);
    EXPECT_EQ(restarts(), 1);
    // This also guards the iterator arithmetic below, where -1 would point before the list.
    ASSERT_GE(ranBeforeReady, 0);
    // The recorder only appends during this test, so the first ranBeforeReady entries of this
    // later copy are the lines run before ready.
    const QStringList lines = recorder->ran();
    EXPECT_FALSE(std::any_of(lines.begin(), lines.begin() + ranBeforeReady,
                             [](QString line) { return line.remove(QLatin1Char('\'')).contains(QStringLiteral("services restart nginx")); }));
    EXPECT_FALSE(App::shared().deferredURL.has_value());
}

TEST_F(StartupSequence, AValetThatIsAlreadyBusySkipsOnlyTheReloadOfItsConfigurationAndSites)
{
    TestableConfigurationLoader::apply(configuration, *container);
    // The flag is set between applying the machine and running the start-up, a gap that boot()
    // does not offer.
    container->valet->isBusy = true;
    AppDelegate::connectPhpEnvironments(*container);
    startup = std::make_unique<ScriptedStartup>(container);
    runTask(startup->run());
    EXPECT_TRUE(container->valet->sites.isEmpty()); // not scanned
    EXPECT_TRUE(container->valet->isBusy);          // left to whoever set it
    EXPECT_GE(indexOf(QStringLiteral("The services manager knows about ")), 0);
    EXPECT_TRUE(App::hasFinishedBooting);
}
