/*
 * Checks that a burst of changes in the Homebrew binaries folder leads to one menu rebuild after a
 * quiet period, and that suspending, stopping or replacing the watcher holds back what was
 * pending. The tests make or remove links in a temporary folder, turn the event loop so that
 * notifications and timers can run, and judge the outcome by the captured log and the fixture's
 * rebuild counter. Some go through App::shared() and get the program's own quiet period; others
 * build the manager directly with a few hundred milliseconds to stay quick.
 */
#include "WatchFixture.h"

#include "core/testing/TestableFileSystem.h"
#include "php/watch/HomebrewWatchManager.h"
#include "php/installations/PhpEnvironments.h"
#include "php/watch/WatchSupport.h"

#include <QFile>

using watchtest::spinUntil;

namespace {

class HomebrewWatchManagerTest : public watchtest::WatchTest
{
protected:
    void SetUp() override
    {
        bin = container->paths->binPath();
        QDir().mkpath(bin);
    }
    QString reloadLine(const QString& seconds) const
    {
        // The two-argument arg() fills both places in one pass, so a percent sign in the temporary
        // path cannot be taken for a placeholder.
        return QStringLiteral("No changes in `%1` occurred for %2 seconds. Reloading now.").arg(bin, seconds);
    }
    // As `brew link` does: a link for each binary of the formula. Answers when the last was made.
    qint64 link(int count)
    {
        // Stays -1 when count is zero, as no link was made.
        qint64 lastAt = -1;
        for (int i = 0; i < count; ++i) {
            QFile::link(prefix() + QStringLiteral("/Cellar/php/bin/tool%1").arg(i),
                        bin + QStringLiteral("/tool%1").arg(i));
            // Read before the idle, so the 100 ms after the last link count towards the measured
            // quiet period.
            lastAt = clock.elapsed();
            // Turns the event loop between links, so changes arrive one by one; the gap is far
            // below the five seconds and keeps extending the wait.
            idle(100);
        }
        return lastAt;
    }
    QString bin;
};

// The real quiet period of the program, once.
TEST_F(HomebrewWatchManagerTest, BurstOfLinksGivesOneReloadFiveSecondsAfterTheLast)
{
    // What `brew install php@8.3` left behind; the detection is to find it.
    QDir().mkpath(container->paths->optPath() + QStringLiteral("/php@8.3/bin"));
    watchtest::writeFile(container->paths->optPath() + QStringLiteral("/php@8.3/bin/php"), "#!/bin/sh\n");
    LogCapture log;
    kwtest::runTask(App::shared().handleHomebrewWatcher());
    ASSERT_TRUE(App::shared().homebrewWatchManager);
    EXPECT_TRUE(log.contains(QStringLiteral("[P] A watcher exists for Homebrew binaries at: %1").arg(bin)));

    const qint64 lastChange = link(10);
    ASSERT_TRUE(spinUntil([&] { return log.contains(reloadLine(QStringLiteral("5.0"))); }, 20000));
    const qint64 reloadAt = clock.elapsed();
    // The log line comes before the rebuild is counted, so the rebuild needs a wait of its own.
    ASSERT_TRUE(spinUntil([&] { return rebuilds == 1; })) << "the menu was not refreshed";
    // Leaves time for a second, unwanted reload to show up in the counts below.
    idle(500);
    EXPECT_EQ(log.count(reloadLine(QStringLiteral("5.0"))), 1);
    EXPECT_EQ(log.count(QStringLiteral("The PHP versions that were detected are: ")), 1);
    EXPECT_EQ(container->phpEnvs->availablePhpVersions(), QStringList{QStringLiteral("8.3")});
    EXPECT_EQ(rebuilds, 1);
    // Allows 100 ms of slack: with the last link at 1000 ms, the reload may not be seen before
    // 5900 ms.
    EXPECT_GE(reloadAt - lastChange, 4900);
}

TEST_F(HomebrewWatchManagerTest, SuspensionDropsChangesAndThePendingReload)
{
    LogCapture log;
    HomebrewWatchManager manager(QUrl::fromLocalFile(bin), container->filesystem, 400ms);
    manager.startWatching();
    ASSERT_TRUE(manager.watcher());

    link(1);
    ASSERT_TRUE(spinUntil([&] { return manager.isReloadPending(); }));
    kwtest::runTask(manager.suspend());
    EXPECT_FALSE(manager.isReloadPending());
    // The link tool0 is there already and cannot be made twice, so the changes during the
    // suspension are tool1 and tool2.
    link(3);
    kwtest::runTask(manager.resume());
    // Two and a half quiet periods of 400 ms, enough for a reload that survived the suspension to
    // fire.
    idle(1000);
    EXPECT_EQ(rebuilds, 0) << "a change while suspended, or the reload pending before, came through";
    EXPECT_FALSE(log.contains(reloadLine(QStringLiteral("0.4"))));

    // A removal counts as a change too, and proves that the manager watches again after resume().
    QFile::remove(bin + QStringLiteral("/tool0"));
    ASSERT_TRUE(spinUntil([&] { return rebuilds == 1; }));
    EXPECT_TRUE(log.contains(reloadLine(QStringLiteral("0.4"))));
}

TEST_F(HomebrewWatchManagerTest, StopWatchingEndsTheNotifierAndThePendingReload)
{
    HomebrewWatchManager manager(QUrl::fromLocalFile(bin), container->filesystem, 300ms);
    manager.startWatching();
    link(1);
    ASSERT_TRUE(spinUntil([&] { return manager.isReloadPending(); }));
    kwtest::runTask(manager.stopWatching());
    EXPECT_FALSE(manager.isReloadPending());
    EXPECT_FALSE(manager.watcher());
    link(1);
    // Well beyond the 300 ms after which the cancelled reload would have come.
    idle(800);
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(HomebrewWatchManagerTest, MissingFolderIsWarnedAboutAndNeverReloads)
{
    QDir(bin).removeRecursively();
    LogCapture log;
    HomebrewWatchManager manager(QUrl::fromLocalFile(bin), container->filesystem, 200ms);
    manager.startWatching();
    EXPECT_TRUE(log.contains(
        QStringLiteral("[W] No watcher was created for %1 because the requested directory does not exist.")
            .arg(bin)));
    EXPECT_FALSE(manager.watcher());
    // Both calls must also run to their end when there is no watcher to act on.
    kwtest::runTask(manager.suspend());
    kwtest::runTask(manager.resume());
    // A folder that appears later is not picked up, because the watcher is set up in
    // startWatching() alone.
    QDir().mkpath(bin);
    link(1);
    idle(500);
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(HomebrewWatchManagerTest, SecondSetUpReplacesTheFirstWatcher)
{
    kwtest::runTask(App::shared().handleHomebrewWatcher());
    // Held weakly, since a shared pointer here would itself keep the first manager alive.
    std::weak_ptr<HomebrewWatchManager> first = App::shared().homebrewWatchManager;
    LogCapture log;
    kwtest::runTask(App::shared().handleHomebrewWatcher());
    auto second = App::shared().homebrewWatchManager;
    ASSERT_TRUE(second);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(log.count(QStringLiteral("[P] deinit: FSNotifier @ %1").arg(bin)), 1)
        << "the first notifier lives on";
    EXPECT_EQ(log.count(QStringLiteral("[P] deinit: HomebrewWatchManager.deinit")), 1);
    ASSERT_TRUE(second->watcher());
    EXPECT_GE(second->watcher()->fileDescriptor(), 0);
}

TEST_F(HomebrewWatchManagerTest, NoWatcherUnderTheInMemoryFileSystem)
{
    auto inMemory = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
    inMemory->filesystem = std::make_shared<TestableFileSystem>();
    inMemory->paths = std::make_shared<Paths>(inMemory.get());
    App::ScopedContainer swap(inMemory);
    LogCapture log;
    kwtest::runTask(App::shared().handleHomebrewWatcher());
    EXPECT_FALSE(App::shared().homebrewWatchManager);
    EXPECT_TRUE(log.contains(
        QStringLiteral("HomebrewWatchManager is disabled when using a testable filesystem.")));
    // The folder is real, so it is the in-memory file system that the constructor refuses; the
    // application's handler avoids the exception by logging and making no manager.
    EXPECT_THROW(HomebrewWatchManager(QUrl::fromLocalFile(bin), inMemory->filesystem, 5s), std::logic_error);
}

TEST(WatchingText, SecondsKeepOneFractionalDigit)
{
    // Whole seconds still show a decimal, while 750 ms keeps both of its digits.
    EXPECT_EQ(watching::describeSeconds(5s), QStringLiteral("5.0"));
    EXPECT_EQ(watching::describeSeconds(750ms), QStringLiteral("0.75"));
    EXPECT_EQ(watching::describeSeconds(2500ms), QStringLiteral("2.5"));
}

} // namespace
