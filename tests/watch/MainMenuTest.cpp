/*
 * Exercises the status menu's background reload, its refresh of the active installation and its
 * switch requests. Each test sets the state of PhpEnvironments first, calls the menu, then runs
 * the returned task or turns the event loop until the fixture's counters or a captured list show
 * the result. The busy flag and the current installation are the shared state in which reloads,
 * refreshes and switches can collide, and most of the expectations are about who wins.
 */
#include "WatchFixture.h"

#include "KwAlert/KwAlert.h"
#include "core/process/RunBlocking.h"
#include "core/settings/Localization.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "support/PhpFixtures.h"

#include <QSemaphore>
#include <QThreadPool>

using watchtest::spinUntil;

namespace {

// What the watchers and the guard ask of the status menu, on a machine where no PHP is linked.
class MainMenuTest : public watchtest::WatchTest
{
protected:
    std::shared_ptr<ActivePhpInstallation> installation(VersionNumber version)
    {
        return kwtest::linkedPhp(container.get(), version);
    }
    PhpEnvironments& envs() { return *container->phpEnvs; }
};

TEST_F(MainMenuTest, BackgroundReloadStoresTheInstallationWhileBusy)
{
    // A stored installation to begin with, so that the empty one expected at the end shows that
    // the reload replaced it.
    envs().setCurrentInstall(installation(VersionNumber(8, 3)));
    QList<bool> busyStates;
    const QMetaObject::Connection listening =
        QObject::connect(&envs(), &PhpEnvironments::busyChanged, [&] { busyStates.append(envs().isBusy()); });
    MainMenu::shared().reloadKarstwellMenuInBackground();
    // Checked before the event loop turns, so the signal must have come synchronously.
    EXPECT_EQ(busyStates, QList<bool>{true}) << "the busy state begins inside the call";
    ASSERT_TRUE(waitForReloads(1));
    EXPECT_EQ(busyStates, (QList<bool>{true, false}));
    EXPECT_FALSE(envs().currentInstall()) << "nothing is linked on this machine";
    EXPECT_EQ(rebuilds, 1);
    // The slot refers to busyStates, a local, and may not outlive this test.
    QObject::disconnect(listening);
}

// A switch that is under way keeps its busy state through a reload that the watcher started.
TEST_F(MainMenuTest, BackgroundReloadLeavesSomeoneElsesBusyStateAlone)
{
    // Set before the reload starts, so the reload finds the flag taken and must neither claim nor
    // clear it.
    envs().setBusy(true);
    MainMenu::shared().reloadKarstwellMenuInBackground();
    ASSERT_TRUE(waitForReloads(1));
    EXPECT_TRUE(envs().isBusy()) << "the reload ended the switch's busy state";
    envs().setBusy(false);
}

TEST_F(MainMenuTest, RefreshIsSkippedWhileBusy)
{
    const auto linked = installation(VersionNumber(8, 3));
    envs().setCurrentInstall(linked);
    envs().setBusy(true);
    LogCapture log;
    kwtest::runTask(MainMenu::shared().refreshActiveInstallation());
    EXPECT_TRUE(log.contains(QStringLiteral("[P] Skipping version refresh due to busy status!")));
    // The very same object is still stored, so the skipped refresh did not load and store anew.
    EXPECT_EQ(envs().currentInstall(), linked);
    EXPECT_EQ(rebuilds, 0);
    envs().setBusy(false);
}

TEST_F(MainMenuTest, OnlyTheLatestOfOverlappingRefreshesIsApplied)
{
    envs().setCurrentInstall(installation(VersionNumber(8, 3)));
    // Both refreshes are started before either is waited for, which makes them overlap; the single
    // rebuild shows that one result was dropped.
    auto first = MainMenu::shared().refreshActiveInstallation();
    auto second = MainMenu::shared().refreshActiveInstallation();
    kwtest::runTask(std::move(first));
    kwtest::runTask(std::move(second));
    EXPECT_FALSE(envs().currentInstall());
    EXPECT_EQ(rebuilds, 1);

    // A switch that stores its own installation meanwhile wins over a refresh in flight. The
    // pool is kept busy so that the refresh's load cannot end before the switch stores.
    auto release = std::make_shared<QSemaphore>();
    QThreadPool& pool = blockingPool();
    const int threads = pool.maxThreadCount();
    // One blocker for each pool thread, so that the refresh's load has to queue behind them. The
    // semaphore is captured by value as a shared pointer and lives until the last blocker is done.
    for (int i = 0; i < threads; ++i)
        pool.start([release] { release->acquire(); });
    auto refresh = MainMenu::shared().refreshActiveInstallation();
    const auto switched = installation(VersionNumber(8, 4));
    envs().setCurrentInstall(switched);
    // One permit for each blocker; with fewer, some threads would stay blocked and the pool would
    // never drain.
    release->release(threads);
    kwtest::runTask(std::move(refresh));
    EXPECT_EQ(envs().currentInstall(), switched);
    // Still the one from the first half: a refresh that lost to the switch does not rebuild the
    // menu either.
    EXPECT_EQ(rebuilds, 1);
}

TEST_F(MainMenuTest, SwitchRequestReachesTheSwitchForInstalledVersionsOnly)
{
    envs().setAvailablePhpVersions({QStringLiteral("8.4"), QStringLiteral("8.3")});
    QStringList handled;
    MainMenu::shared().switchHandler = [&](const QString& version) { handled.append(version); };
    QList<KwAlertRequest> alerts;
    KwAlert::setPresenterForTesting([&](const KwAlertRequest& request) {
        alerts.append(request);
        return KwAlert::firstButton;
    });

    MainMenu::shared().switchToAnyPhpVersion(QStringLiteral("8.4"), false);
    EXPECT_TRUE(handled.isEmpty()) << "the switch starts from the event loop";
    ASSERT_TRUE(spinUntil([&] { return !handled.isEmpty(); }));
    EXPECT_EQ(handled, QStringList{QStringLiteral("8.4")});
    EXPECT_FALSE(MainMenu::shared().shouldSwitchSilently);

    // Version 7.4 is not among the available ones, so this silent request is refused with an alert
    // and leaves the silent flag unset.
    MainMenu::shared().switchToAnyPhpVersion(QStringLiteral("7.4"), true);
    EXPECT_FALSE(MainMenu::shared().shouldSwitchSilently) << "a refused switch would mute the next one";
    ASSERT_TRUE(spinUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts.first().title, localized(QStringLiteral("alert.php_switch_unavailable.title")));
    EXPECT_EQ(alerts.first().primary, localized(QStringLiteral("alert.php_switch_unavailable.ok")));
    EXPECT_EQ(handled.size(), 1);

    // An accepted silent request does set the flag, at once and before the handler runs.
    MainMenu::shared().switchToAnyPhpVersion(QStringLiteral("8.3"), true);
    EXPECT_TRUE(MainMenu::shared().shouldSwitchSilently);
    ASSERT_TRUE(spinUntil([&] { return handled.size() == 2; }));
    // The presenter holds a reference to the local alerts list, so it is removed before that goes
    // away.
    KwAlert::setPresenterForTesting({});
}

} // namespace
