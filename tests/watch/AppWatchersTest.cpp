/*
 * Drives the application's own entry points for the configuration and Homebrew watchers, and
 * checks when a watcher exists, which folder it follows and what it gives back. Each test links a
 * PHP version or none, runs handlePhpConfigWatcher to completion and then looks at the manager
 * held by the shared App. That manager is made at the first call with an active version and then
 * kept: later calls leave it alone, move it to another folder or rebuild its notifiers. Reload
 * counts show whether edits still get through, and log lines show which branch was taken.
 */
#include "WatchFixture.h"

#include "core/testing/TestableFileSystem.h"
#include "php/watch/ConfigWatchManager.h"
#include "php/watch/HomebrewWatchManager.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/installations/PhpEnvironments.h"
#include "support/PhpFixtures.h"

using watchtest::spinUntil;

namespace {

// The application's entry to the configuration watcher, on a real machine layout in a temporary
// folder, following the linked version as the launch and the switches call it.
class AppConfigWatcherTest : public watchtest::WatchTest
{
protected:
    void link(std::optional<VersionNumber> version) { kwtest::linkPhp(container.get(), version); }
    void handle(bool force = false) { kwtest::runTask(App::shared().handlePhpConfigWatcher(force)); }
    // Borrowed pointer, null while the application has no configuration watcher; the App keeps
    // ownership.
    static ConfigWatchManager* manager() { return App::shared().configWatchManager.get(); }
};

TEST_F(AppConfigWatcherTest, NoActivePhpMeansNoWatcher)
{
    // With the folder present, only the missing link can explain the absent manager.
    makeConfigFolder(QStringLiteral("8.3"));
    link(std::nullopt);
    LogCapture log(Log::Verbosity::info);
    handle();
    EXPECT_FALSE(manager());
    EXPECT_TRUE(
        log.contains(QStringLiteral("It appears as if no PHP installation is currently active.\n"
                                    "The config watch manager is disabled until a PHP install is active.")));
}

TEST_F(AppConfigWatcherTest, FollowsTheLinkedVersion)
{
    const QString v83 = makeConfigFolder(QStringLiteral("8.3"));
    const QString v84 = makeConfigFolder(QStringLiteral("8.4"));
    // Only major and minor pick the folder: 8.3.12 leads to the one made for 8.3.
    link(VersionNumber(8, 3, 12));
    handle();
    ASSERT_TRUE(manager());
    EXPECT_EQ(manager()->url(), QUrl::fromLocalFile(v83));
    EXPECT_EQ(manager()->debounceInterval(), 750ms);
    // php.ini, conf.d and the three ini files below it make five.
    EXPECT_EQ(manager()->watchedPaths().size(), 5);
    ConfigWatchManager* first = manager();

    // The same version again: the very same watchers stay.
    const FSNotifier* phpIni = manager()->watchers().front().get();
    handle();
    EXPECT_EQ(manager(), first);
    EXPECT_EQ(manager()->watchers().front().get(), phpIni);

    LogCapture log;
    link(VersionNumber(8, 4));
    handle();
    EXPECT_EQ(manager(), first) << "the watcher is re-targeted, never replaced";
    EXPECT_EQ(manager()->url(), QUrl::fromLocalFile(v84));
    EXPECT_TRUE(log.contains(QStringLiteral("[P] Updating watcher URL from %1 to %2...").arg(v83, v84)));

    // Version 8.4 is still linked, so without force this call would change nothing, as the
    // repeated call above showed.
    handle(true);
    EXPECT_TRUE(log.contains(QStringLiteral("[P] Reloading configuration watchers...")));
    EXPECT_EQ(manager()->watchedPaths().size(), 5);

    watchtest::appendTo(v84 + QStringLiteral("/php.ini"), "; edit\n");
    ASSERT_TRUE(waitForReloads(1));
}

// The php.ini writer mutes the application's watcher around its write.
TEST_F(AppConfigWatcherTest, OwnPhpIniWriteIsNotTakenForAChange)
{
    const QString folder = makeConfigFolder(QStringLiteral("8.3"));
    link(VersionNumber(8, 3));
    handle();
    ASSERT_TRUE(manager());

    auto snapshot = PhpConfigurationFile::fromFilePath(container.get(), folder + QStringLiteral("/php.ini"));
    ASSERT_TRUE(snapshot);
    PhpConfigurationFile file(container.get(), *snapshot);
    kwtest::runTask(file.replace(QStringLiteral("memory_limit"), QStringLiteral("512M")));
    // Twice the 750 ms debounce, so a refresh started by the write would have been counted by now.
    idle(1500);
    EXPECT_EQ(backgroundReloads, 0);
    EXPECT_TRUE(QFile(folder + QStringLiteral("/php.ini")).open(QIODevice::ReadOnly));

    watchtest::appendTo(folder + QStringLiteral("/php.ini"), "; someone else\n");
    ASSERT_TRUE(waitForReloads(1)) << "the watcher went deaf after our own write";
}

// Watchers are re-targeted, rebuilt and replaced over a long run: none may leave a descriptor or a
// kernel watch behind, not even one that waits for its deleted file to come back.
TEST_F(AppConfigWatcherTest, ReplacedAndDroppedWatchersGiveBackEveryDescriptorAndWatch)
{
    const QString v83 = makeConfigFolder(QStringLiteral("8.3"));
    makeConfigFolder(QStringLiteral("8.4"));
    QDir().mkpath(container->paths->binPath());
    { FSNotifier warmUp(QUrl::fromLocalFile(v83), platform::allFileSystemEvents, [] {}); }
    // Taken after a notifier has come and gone, so anything the first one sets up for the whole
    // thread is already counted and does not look like a leak at the end.
    const watchtest::KernelUse baseline = watchtest::kernelUse();

    link(VersionNumber(8, 3));
    handle();
    ASSERT_EQ(manager()->watchedPaths().size(), 5);
    const watchtest::KernelUse watching = watchtest::kernelUse();
    EXPECT_EQ(watching.watches - baseline.watches, 5);
    EXPECT_EQ(watching.descriptors - baseline.descriptors, 5);
    handle(true);
    EXPECT_EQ(watchtest::kernelUse(), watching) << "the forced rebuild";
    link(VersionNumber(8, 4));
    handle();
    EXPECT_EQ(watchtest::kernelUse(), watching) << "the move to another version's folder";

    // php.ini goes away unnoticed: its notifier now waits in the folder for it.
    kwtest::runTask(manager()->suspend());
    ASSERT_TRUE(QFile::remove(manager()->watchedPaths().first()));
    kwtest::runTask(manager()->resume());

    kwtest::runTask(App::shared().handleHomebrewWatcher());
    // Measured after the removal of php.ini, since a waiting notifier may hold a different number
    // of descriptors than before; only the second Homebrew call lies between this reading and the
    // next.
    const watchtest::KernelUse both = watchtest::kernelUse();
    kwtest::runTask(App::shared().handleHomebrewWatcher());
    EXPECT_EQ(watchtest::kernelUse(), both) << "the replaced Homebrew watcher";

    kwtest::runTask(App::shared().homebrewWatchManager->stopWatching());
    App::shared().homebrewWatchManager.reset();
    App::shared().configWatchManager.reset();
    EXPECT_EQ(watchtest::kernelUse(), baseline);
}

TEST_F(AppConfigWatcherTest, NoWatcherUnderTheInMemoryFileSystem)
{
    auto inMemory = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
    inMemory->filesystem = std::make_shared<TestableFileSystem>();
    inMemory->paths = std::make_shared<Paths>(inMemory.get());
    inMemory->phpEnvs = std::make_shared<PhpEnvironments>(inMemory.get());
    App::ScopedContainer swap(inMemory);
    // A version is linked, which rules out the case of no active PHP as the reason for the null
    // manager.
    kwtest::linkPhp(inMemory.get(), VersionNumber(8, 3));

    LogCapture log;
    handle();
    EXPECT_FALSE(manager());
    EXPECT_TRUE(
        log.contains(QStringLiteral("ConfigWatchManager is disabled when using a testable filesystem.")));
}

} // namespace
