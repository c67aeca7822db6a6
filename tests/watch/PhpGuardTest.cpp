/*
 * Checks how the PHP version linked now is compared with the one remembered from the last start,
 * and what each answer to the resulting alert does. A test links a version, stores a remembered
 * one, picks the answer and calls launch(), which runs the comparison and then the event loop. The
 * fixture takes the place of both outlets: a presenter records alerts and answers them, and a slot
 * records the switches asked of the status menu. What is remembered afterwards tells whether the
 * difference was accepted.
 */
#include "LogCapture.h"
#include "WatchTestSupport.h"

#include "KwAlert/KwAlert.h"
#include "app/App.h"
#include "core/Container.h"
#include "core/settings/Localization.h"
#include "core/files/Paths.h"
#include "core/settings/Stats.h"
#include "core/testing/TestableFileSystem.h"
#include "menu/MainMenu.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpGuard.h"
#include "support/ScopedRunPolicy.h"
#include "support/PhpFixtures.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using watchtest::spinUntil;

namespace {

// The in-memory machine: statistics live in memory, so every test starts with nothing remembered.
class PhpGuardTest : public ::testing::Test
{
protected:
    // The container member is declared before the scoped guard, so it exists when the guard puts
    // it in place. The paths and the environments get a raw pointer to the container and are
    // filled in afterwards, with the file system first.
    PhpGuardTest()
        : container(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"))),
          guard(container)
    {
        container->filesystem = std::make_shared<TestableFileSystem>();
        container->paths = std::make_shared<Paths>(container.get());
        container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
        container->phpEnvs->setAvailablePhpVersions(
            {QStringLiteral("8.4"), QStringLiteral("8.3"), QStringLiteral("8.2")});
        Stats::resetInMemoryStoreForTesting();
        MainMenu::resetForTesting();
        // Connected after the reset, so that the slot belongs to the controller the test will use.
        QObject::connect(&MainMenu::shared(), &MainMenu::switchRequested, &MainMenu::shared(),
                         [this](const QString& version, bool silently) {
                             switches.append(version);
                             silentSwitches += silently ? 1 : 0;
                         });
        // The answer is read when an alert is shown, not here, so a test may set it at any time
        // before launch().
        KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
            alerts.append(request);
            return answer;
        });
    }
    ~PhpGuardTest() override
    {
        // The presenter captures this fixture and would be left pointing at a destroyed object.
        KwAlert::setPresenterForTesting({});
        MainMenu::resetForTesting();
        Stats::resetInMemoryStoreForTesting();
    }

    void link(std::optional<VersionNumber> version) { kwtest::linkPhp(container.get(), version); }
    static void remember(const QString& version)
    {
        // The value comes first and the key second.
        Stats::set(version, QStringLiteral("last_global_php_version"));
    }
    static std::optional<QString> remembered()
    {
        return Stats::string(QStringLiteral("last_global_php_version"));
    }

    // A launch: a guard made now compares, then the event loop runs the alert and what follows.
    void launch()
    {
        PhpGuard phpGuard(container.get());
        kwtest::runTask(phpGuard.checkAgainstLastGlobalVersion());
        // The condition never holds, so this simply turns the event loop for 100 ms, in which the
        // queued alert and its consequences run.
        spinUntil([] { return false; }, 100);
    }

    std::shared_ptr<Container> container;
    App::ScopedContainer guard;
    QList<KwAlertRequest> alerts;
    QStringList switches;
    int silentSwitches = 0;
    // The first button means switching back; a test that wants to stay sets the third.
    int answer = KwAlert::firstButton;
};

// Outside a test harness, so that a difference would be shown.
class PhpGuardAlertTest : public PhpGuardTest
{
protected:
    // As a member it is in force before the test body starts and is undone before the base fixture
    // is torn down.
    kwtest::ScopedRunPolicy productionPolicy{kwtest::ScopedRunPolicy::production};
};

TEST_F(PhpGuardAlertTest, FirstRunRemembersTheLinkedVersion)
{
    link(VersionNumber(8, 3));
    LogCapture log(Log::Verbosity::info);
    launch();
    EXPECT_EQ(remembered(), QStringLiteral("8.3"));
    EXPECT_TRUE(log.contains(QStringLiteral("The currently linked version of PHP is: 8.3.")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("PHP Guard is saving the currently linked PHP version (first time only).")));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(PhpGuardAlertTest, SameVersionAsLastTimeChangesNothing)
{
    // The patch number plays no part: 8.3.7 is compared as 8.3 and matches the remembered text.
    link(VersionNumber(8, 3, 7));
    remember(QStringLiteral("8.3"));
    LogCapture log(Log::Verbosity::info);
    launch();
    EXPECT_TRUE(log.contains(QStringLiteral("Previously, the globally linked PHP version was: 8.3.")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("PHP Guard did not notice any changes in the linked PHP version.")));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(PhpGuardAlertTest, OtherVersionLinkedShowsTheAlert)
{
    link(VersionNumber(8, 3));
    remember(QStringLiteral("8.2"));
    LogCapture log(Log::Verbosity::info);
    // Staying is chosen here so that no switch request follows the alert under inspection.
    answer = KwAlert::thirdButton;
    launch();
    EXPECT_TRUE(log.contains(
        QStringLiteral("PHP Guard noticed a different PHP version. An alert will be displayed!")));
    ASSERT_EQ(alerts.size(), 1);
    const KwAlertRequest& alert = alerts.first();
    EXPECT_EQ(alert.title, localized(QStringLiteral("startup.version_mismatch.title")));
    EXPECT_EQ(alert.subtitle, localized(QStringLiteral("startup.version_mismatch.subtitle"))
                                  .arg(QStringLiteral("8.3"), QStringLiteral("8.2")));
    // The description is expected in English, whereas the other texts follow the current language.
    EXPECT_EQ(alert.description,
              localizedIn(QStringLiteral("startup.version_mismatch.desc"), QStringLiteral("en")));
    EXPECT_EQ(alert.primary,
              localized(QStringLiteral("startup.version_mismatch.button_switch_back")).arg("8.2"));
    // There is no second button, which is why the answers used in these tests are the first and
    // the third.
    EXPECT_FALSE(alert.secondary);
    EXPECT_EQ(alert.tertiary, localized(QStringLiteral("startup.version_mismatch.button_stay")).arg("8.3"));
    EXPECT_EQ(alert.urgency, KwAlertUrgency::urgentRequestAttention);
    EXPECT_TRUE(alert.primary.contains(QStringLiteral("8.2")));
    EXPECT_TRUE(alert.tertiary->contains(QStringLiteral("8.3")));
}

TEST_F(PhpGuardAlertTest, StayRemembersTheNewVersion)
{
    link(VersionNumber(8, 3));
    remember(QStringLiteral("8.2"));
    answer = KwAlert::thirdButton;
    launch();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(remembered(), QStringLiteral("8.3"));
    EXPECT_TRUE(switches.isEmpty());

    launch(); // the next start is quiet
    // The count is still the one from the first launch, since 8.3 is now both linked and
    // remembered.
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(PhpGuardAlertTest, SwitchBackAsksTheStatusMenuToSwitchToTheRememberedVersion)
{
    link(VersionNumber(8, 3));
    remember(QStringLiteral("8.2"));
    answer = KwAlert::firstButton;
    launch();
    // The switch request follows the alert's answer through the event loop and may come after
    // launch() has returned.
    ASSERT_TRUE(spinUntil([&] { return !switches.isEmpty(); }));
    EXPECT_EQ(switches, QStringList{QStringLiteral("8.2")});
    // The user asked for this switch, so it is requested with its notifications on.
    EXPECT_EQ(silentSwitches, 0);
    EXPECT_EQ(remembered(), QStringLiteral("8.2")) << "the switch itself records the new version";
}

TEST_F(PhpGuardAlertTest, SwitchBackToAVersionNoLongerInstalledSwitchesNothing)
{
    // Leaves out 8.2, the version that the default answer will ask to go back to.
    container->phpEnvs->setAvailablePhpVersions({QStringLiteral("8.3")});
    link(VersionNumber(8, 3));
    remember(QStringLiteral("8.2"));
    launch();
    // The first alert reports the difference, the second that 8.2 cannot be switched to.
    ASSERT_TRUE(spinUntil([&] { return alerts.size() == 2; }));
    EXPECT_EQ(alerts[1].title, localized(QStringLiteral("alert.php_switch_unavailable.title")));
    EXPECT_EQ(alerts[1].subtitle,
              localized(QStringLiteral("alert.php_switch_unavailable.subtitle")).arg("8.2"));
    EXPECT_EQ(alerts[1].urgency, KwAlertUrgency::bringToFront);
    EXPECT_TRUE(switches.isEmpty());
    // A refused switch keeps the old memory, so the difference is not taken as accepted.
    EXPECT_EQ(remembered(), QStringLiteral("8.2"));
}

TEST_F(PhpGuardAlertTest, NoLinkedPhpComparesNothing)
{
    link(std::nullopt);
    remember(QStringLiteral("8.2"));
    LogCapture log;
    // Built here instead of through launch(), because the test also looks at the guard's own
    // currentVersion.
    PhpGuard phpGuard(container.get());
    EXPECT_FALSE(phpGuard.currentVersion);
    kwtest::runTask(phpGuard.checkAgainstLastGlobalVersion());
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(
        log.contains(QStringLiteral("[W] PHP Guard is unable to determine the current PHP version!")));
    // With nothing linked there is nothing to store, and the earlier version must not be
    // overwritten.
    EXPECT_EQ(remembered(), QStringLiteral("8.2"));
    EXPECT_TRUE(alerts.isEmpty());
}

// Uses the base fixture, without the production policy: the difference is found and logged in the
// same words, but neither shown nor remembered.
TEST_F(PhpGuardTest, UnderATestHarnessADifferenceIsOnlyLogged)
{
    link(VersionNumber(8, 3));
    remember(QStringLiteral("8.2"));
    LogCapture log(Log::Verbosity::info);
    launch();
    EXPECT_TRUE(log.contains(
        QStringLiteral("PHP Guard noticed a different PHP version. An alert will be displayed!")));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(remembered(), QStringLiteral("8.2"));
}

} // namespace
