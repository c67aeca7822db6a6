/*
 * Exercises ConfigWatchManager directly on a configuration folder on disk: which paths it watches,
 * how bursts of edits merge into one refresh, and how the watch survives renames, rebuilds,
 * removals and muting. An edit wakes a notifier, which starts or restarts a 750 ms wait; the
 * refresh at its end raises the fixture's backgroundReloads. waitForReloads takes the total since
 * the test began, so tests that may see stray refreshes first idle past the wait and read the
 * count before the next edit. Idling longer than 750 ms also serves to show that no refresh is
 * coming.
 */
#include "WatchFixture.h"

#include <QDir>

#include "core/files/FileSystemProtocol.h"
#include "core/testing/TestableFileSystem.h"
#include "php/watch/ConfigWatchManager.h"

using watchtest::spinUntil;

namespace {

class ConfigWatchManagerTest : public watchtest::WatchTest
{
protected:
    void SetUp() override { folder = makeConfigFolder(QStringLiteral("8.3")); }

    // Sets up the watchers once, so a test that calls setupWatchers again meets the branch that
    // keeps the existing ones.
    std::unique_ptr<ConfigWatchManager> makeManager(const QString& at)
    {
        auto manager =
            std::make_unique<ConfigWatchManager>(QUrl::fromLocalFile(at), container->filesystem, 750ms);
        manager->setupWatchers();
        return manager;
    }
    QString in(const QString& relative) const { return folder + QLatin1Char('/') + relative; }

    QString folder;
};

TEST_F(ConfigWatchManagerTest, WatchesPhpIniConfdAndEveryIniFileInside)
{
    LogCapture log;
    auto manager = makeManager(folder);
    // The order counts: php.ini, then conf.d itself, then the files below it, subfolders and names
    // ending in .ini.disabled included.
    const QStringList expected{in("php.ini"), in("conf.d"), in("conf.d/ext-intl.ini.disabled"),
                               in("conf.d/ext-opcache.ini"), in("conf.d/sub/ext-xdebug.ini")};
    EXPECT_EQ(manager->watchedPaths(), expected);
    for (const auto& watcher : manager->watchers())
        EXPECT_GE(watcher->fileDescriptor(), 0) << watcher->path().toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("[P] A watcher exists for the following config paths:\n[P] [\"%1\", ")
                         .arg(in("php.ini"))));

    // A second set on top of the first would give ten watchers and report each change twice; the
    // call has to leave the five alone.
    manager->setupWatchers();
    EXPECT_TRUE(log.contains(QStringLiteral("[P] setupWatchers() skipped; watchers already exist.")));
    EXPECT_EQ(manager->watchers().size(), 5u);
}

TEST_F(ConfigWatchManagerTest, ThreeQuickEditsRefreshOnceAfterTheQuietPeriod)
{
    LogCapture log;
    auto manager = makeManager(folder);
    qint64 lastEdit = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            idle(200);
        watchtest::appendTo(in("php.ini"), "; edit\n");
        lastEdit = clock.elapsed();
    }
    ASSERT_TRUE(waitForReloads(1));
    idle(1000);
    EXPECT_EQ(backgroundReloads, 1);
    // The edits fall at about 0, 200 and 400 ms, each restarting the wait, so the refresh is due
    // near 1150 ms. Were the wait not restarted, it would come near 750 ms, only 350 ms after the
    // last edit. The bound of 700 leaves 50 ms because the clock is read after the write.
    EXPECT_GE(lastReloadAt - lastEdit, 700);
    EXPECT_EQ(
        log.count(QStringLiteral("[P] Config file changed at %1, debounce completed. Refreshing menu...")
                      .arg(in("php.ini"))),
        1);
}

// Editors and Homebrew save by writing a new file and renaming it over the old one.
TEST_F(ConfigWatchManagerTest, SaveByRenameIsSeenAndSoIsEveryLaterEdit)
{
    auto manager = makeManager(folder);
    watchtest::saveByRename(in("php.ini"), "memory_limit = 256M\n");
    ASSERT_TRUE(waitForReloads(1)) << "the save by rename went unseen";
    // This edit goes to the file that replaced the watched one. A watch tied to the old file
    // rather than to the path would miss it.
    watchtest::appendTo(in("php.ini"), "post_max_size = 64M\n");
    ASSERT_TRUE(waitForReloads(2)) << "the watcher went deaf after the save by rename";
    watchtest::saveAtomically(in("conf.d/sub/ext-xdebug.ini"), "zend_extension=xdebug\nxdebug.mode=debug\n");
    ASSERT_TRUE(waitForReloads(3));
    watchtest::appendTo(in("conf.d/sub/ext-xdebug.ini"), "xdebug.start_with_request=yes\n");
    ASSERT_TRUE(waitForReloads(4));
}

TEST_F(ConfigWatchManagerTest, NewConfdFileRebuildsTheWatchersAndRefreshes)
{
    LogCapture log;
    auto manager = makeManager(folder);
    watchtest::writeFile(in("conf.d/ext-redis.ini"), "extension=redis\n");
    ASSERT_TRUE(spinUntil([&] { return manager->watchedPaths().contains(in("conf.d/ext-redis.ini")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[P] Reloading configuration watchers...")));
    ASSERT_TRUE(waitForReloads(1)) << "a new extension file did not refresh the menu";

    // Creating and filling the file can cause more than one event. Waiting past 750 ms lets a
    // refresh from them finish, so the next one can only come from the edit below.
    idle(900);
    const int before = backgroundReloads;
    watchtest::appendTo(in("conf.d/ext-redis.ini"), "redis.timeout=1\n");
    ASSERT_TRUE(waitForReloads(before + 1)) << "the new file is not watched";

    QFile::remove(in("conf.d/ext-opcache.ini"));
    ASSERT_TRUE(spinUntil([&] { return !manager->watchedPaths().contains(in("conf.d/ext-opcache.ini")); }));
}

TEST_F(ConfigWatchManagerTest, ConfdRemovedOrMovedAwayIsWatchedAgainWhenItReturns)
{
    auto manager = makeManager(folder);
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved away and back" : "removed and made again");
        if (moved)
            ASSERT_TRUE(QDir().rename(in("conf.d"), in("conf.d.away")));
        else
            ASSERT_TRUE(QDir(in("conf.d")).removeRecursively());
        // The folder must have left the list before it returns; otherwise the later check could
        // pass on the old, stale watchers.
        ASSERT_TRUE(spinUntil([&] { return !manager->watchedPaths().contains(in("conf.d")); }));
        idle(900);
        const int before = backgroundReloads;
        if (moved) {
            ASSERT_TRUE(QDir().rename(in("conf.d.away"), in("conf.d")));
        } else {
            QDir().mkpath(in("conf.d"));
            watchtest::writeFile(in("conf.d/ext-opcache.ini"), "zend_extension=opcache\n");
        }
        ASSERT_TRUE(spinUntil([&] { return manager->watchedPaths().contains(in("conf.d/ext-opcache.ini")); }))
            << "conf.d is not watched again";
        ASSERT_TRUE(waitForReloads(before + 1)) << "its return did not refresh the menu";
        idle(900);
        const int settled = backgroundReloads;
        watchtest::appendTo(in("conf.d/ext-opcache.ini"), "opcache.enable=1\n");
        ASSERT_TRUE(waitForReloads(settled + 1)) << "edits in the returned conf.d go unseen";
    }
}

// The php.ini writer mutes the watcher around its own write: no refresh comes from it, and one
// that was waiting for a quiet moment is dropped.
TEST_F(ConfigWatchManagerTest, OwnWriteWhileMutedCausesNoRefresh)
{
    auto manager = makeManager(folder);
    watchtest::appendTo(in("php.ini"), "; someone else\n");
    // Waits until the event has reached the manager, so that suspend finds a refresh to drop.
    ASSERT_TRUE(spinUntil([&] { return manager->isRefreshPending(); }));

    kwtest::runTask(manager->suspend());
    EXPECT_FALSE(manager->isRefreshPending());
    // Both writes put a new file in place of the old one, so the notifiers must end up on the new
    // files; the edits further down check that.
    container->filesystem->writeAtomicallyToFile(in("php.ini"), QStringLiteral("memory_limit = 512M\n"));
    container->filesystem->writeAtomicallyToFile(in("conf.d/ext-opcache.ini"),
                                                 QStringLiteral(";zend_extension=opcache\n"));
    kwtest::runTask(manager->resume());
    idle(1500);
    EXPECT_EQ(backgroundReloads, 0);

    // Still listening to everybody else's edits, on the replaced files too.
    watchtest::appendTo(in("php.ini"), "; someone else again\n");
    ASSERT_TRUE(waitForReloads(1));
    idle(900);
    watchtest::appendTo(in("conf.d/ext-opcache.ini"), "; and again\n");
    ASSERT_TRUE(waitForReloads(2));
}

TEST_F(ConfigWatchManagerTest, MissingPhpIniIsWarnedAboutAndTheRestIsWatched)
{
    QFile::remove(in("php.ini"));
    LogCapture log;
    auto manager = makeManager(folder);
    EXPECT_TRUE(log.contains(
        QStringLiteral("[W] No watcher was created for %1 because the requested file does not exist.")
            .arg(in("php.ini"))));
    // Five paths less php.ini: a missing file costs just its own watcher.
    EXPECT_EQ(manager->watchedPaths().size(), 4);
    watchtest::appendTo(in("conf.d/ext-opcache.ini"), "; edit\n");
    ASSERT_TRUE(waitForReloads(1));
}

TEST_F(ConfigWatchManagerTest, UpdateUrlMovesToTheOtherVersionsFolder)
{
    const QString other = makeConfigFolder(QStringLiteral("8.4"));
    LogCapture log;
    auto manager = makeManager(folder);
    manager->updateUrl(QUrl::fromLocalFile(other));
    EXPECT_TRUE(log.contains(QStringLiteral("[P] Updating watcher URL from %1 to %2...").arg(folder, other)));
    EXPECT_EQ(manager->url(), QUrl::fromLocalFile(other));
    EXPECT_EQ(manager->watchedPaths().first(), other + QStringLiteral("/php.ini"));

    watchtest::appendTo(in("php.ini"), "; the old version\n");
    // Longer than the 750 ms wait, so a notifier left on the old folder would have caused a
    // refresh by now.
    idle(1200);
    EXPECT_EQ(backgroundReloads, 0);
    watchtest::appendTo(other + QStringLiteral("/php.ini"), "; the new version\n");
    ASSERT_TRUE(waitForReloads(1));
}

TEST_F(ConfigWatchManagerTest, RefusesTheInMemoryFileSystem)
{
    EXPECT_THROW(
        ConfigWatchManager(QUrl::fromLocalFile(folder), std::make_shared<TestableFileSystem>(), 750ms),
        std::logic_error);
}

TEST_F(ConfigWatchManagerTest, GoneManagerRefreshesNothing)
{
    auto manager = makeManager(folder);
    watchtest::appendTo(in("php.ini"), "; edit\n");
    // Destroying the manager is of interest only with a refresh still waiting: its timer must not
    // fire into a freed object.
    ASSERT_TRUE(spinUntil([&] { return manager->isRefreshPending(); }));
    manager.reset();
    idle(1200);
    EXPECT_EQ(backgroundReloads, 0);
}

} // namespace
