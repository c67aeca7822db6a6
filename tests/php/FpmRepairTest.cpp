#include "SwitchMachine.h"

#include "core/files/RealFileSystem.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using kwtest::InfoLog;
using kwtest::SwitchMachine;

namespace {

const QString etc82 = QStringLiteral("/opt/homebrew/etc/php/8.2");
const QString pool = etc82 + QStringLiteral("/php-fpm.d/www.conf");
// The first name a disabled pool gets. When it is taken, a number is appended to it: .1, then .2.
const QString aside = pool + QStringLiteral(".disabled-by-karstwell");

// Runs the switcher's tasks to their end, so that a test gets a plain bool. The switcher is given
// the machine's raw container pointer, so the SwitchMachine has to outlive this object.
struct Repair
{
    Repair(SwitchMachine& m) : switcher(m.container.get()) {}
    bool disable() { return kwtest::runTask(switcher.disableDefaultPool(QStringLiteral("8.2"))); }
    bool expected()
    {
        return kwtest::runTask(switcher.ensureExpectedConfigurationFiles(QStringLiteral("8.2")));
    }
    bool both() { return kwtest::runTask(switcher.ensureFpmConfiguration(QStringLiteral("8.2"))); }
    InternalSwitcher switcher;
};

} // namespace

TEST(FpmRepair, WithoutValetNothingIsLookedAt)
{
    SwitchMachine m;
    m.detect({QStringLiteral("8.2")});
    m.addFile(pool, QStringLiteral("[www]\n"));
    const FakeFiles before = m.fs->storedFiles();
    EXPECT_FALSE(Repair(m).both());
    EXPECT_TRUE(FakeFileMaps::equal(m.fs->storedFiles(), before));
}

TEST(FpmRepair, TheDefaultPoolIsMovedAsideAndEarlierCopiesAreKept)
{
    SwitchMachine m;
    m.detect({QStringLiteral("8.2")});
    m.valet(3);
    Repair repair(m);

    m.addFile(pool, QStringLiteral("first"));
    EXPECT_TRUE(repair.disable());
    EXPECT_FALSE(m.fs->fileExists(pool));
    EXPECT_EQ(m.fs->getStringFromFile(aside), QStringLiteral("first"));

    // Homebrew brought the pool back twice (an upgrade): each older copy stays where it is.
    m.addFile(pool, QStringLiteral("second"));
    // The capture begins after the first move, so the messages checked below come from the moves
    // that already found an older copy.
    InfoLog log;
    EXPECT_TRUE(repair.disable());
    m.addFile(pool, QStringLiteral("third"));
    EXPECT_TRUE(repair.disable());
    EXPECT_EQ(m.fs->getStringFromFile(aside), QStringLiteral("first"));
    // The number goes up to the next free name: with the plain name taken "second" goes to .1, and
    // with that taken too "third" goes to .2. A higher number is therefore a later copy.
    EXPECT_EQ(m.fs->getStringFromFile(aside + QStringLiteral(".1")), QStringLiteral("second"));
    EXPECT_EQ(m.fs->getStringFromFile(aside + QStringLiteral(".2")), QStringLiteral("third"));
    EXPECT_TRUE(log.contains(QStringLiteral("Success: A default `www.conf` file was disabled for PHP 8.2.")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("A moved `www.conf.disabled-by-karstwell` file was found for PHP 8.2")));

    // Only copies left: nothing to do.
    const FakeFiles before = m.fs->storedFiles();
    EXPECT_FALSE(repair.disable());
    EXPECT_TRUE(FakeFileMaps::equal(m.fs->storedFiles(), before));
}

TEST(FpmRepair, ExpectedFilesAreMadeFromValetsStubs)
{
    SwitchMachine m;
    m.detect({QStringLiteral("8.2")});
    m.valet(3);
    const QString user = m.container->paths->userName();

    EXPECT_TRUE(Repair(m).expected());
    // The socket name has the version without its dot, so 8.2 gives valet82.sock. The user name
    // stands in two places, and one arg() call fills both.
    EXPECT_EQ(
        m.fs->getStringFromFile(etc82 + QStringLiteral("/php-fpm.d/valet-fpm.conf")),
        QStringLiteral("[valet]\nuser = %1\ngroup = staff\nlisten = /Users/jane/.config/valet/valet82.sock\n"
                       "listen.owner = %1\n")
            .arg(user));
    EXPECT_EQ(m.fs->getStringFromFile(etc82 + QStringLiteral("/conf.d/error_log.ini")),
              QStringLiteral("; %1\nphp_admin_value[error_log] = /Users/jane/.config/valet/Log/php-fpm.log\n")
                  .arg(user));
    EXPECT_EQ(m.fs->getStringFromFile(etc82 + QStringLiteral("/conf.d/php-memory-limits.ini")),
              SwitchMachine::limitsStub);

    // Once there, files are never replaced, whatever they hold.
    m.addFile(etc82 + QStringLiteral("/php-fpm.d/valet-fpm.conf"), QStringLiteral("edited by hand"));
    // All three files exist by now, so nothing is made and the answer is false.
    EXPECT_FALSE(Repair(m).expected());
    EXPECT_EQ(m.fs->getStringFromFile(etc82 + QStringLiteral("/php-fpm.d/valet-fpm.conf")),
              QStringLiteral("edited by hand"));
}

TEST(FpmRepair, ValetsPoolFileOnlyFromValet3On)
{
    // The empty optional stands for a Valet whose version is unknown. It is treated like version
    // 2: the pool file is left out, and the other two files are still made, which is why
    // expected() answers true.
    for (const std::optional<int> major : {std::optional<int>(2), std::optional<int>()}) {
        SwitchMachine m;
        m.detect({QStringLiteral("8.2")});
        m.valet(2);
        if (!major)
            m.container->valet->version.reset();
        EXPECT_TRUE(Repair(m).expected());
        EXPECT_FALSE(m.fs->fileExists(etc82 + QStringLiteral("/php-fpm.d/valet-fpm.conf")));
        EXPECT_TRUE(m.fs->fileExists(etc82 + QStringLiteral("/conf.d/error_log.ini")));
        EXPECT_TRUE(m.fs->fileExists(etc82 + QStringLiteral("/conf.d/php-memory-limits.ini")));
    }
}

TEST(FpmRepair, MissingStubsOrFolderLogOneLineEach)
{
    SwitchMachine m;
    m.detect({QStringLiteral("8.2")});
    m.valet(3);
    // This takes Valet's stubs away while the folders of PHP 8.2 stay, so here the source of each
    // copy is missing. The second machine below has the opposite gap.
    m.fs->remove(QStringLiteral("/Users/jane/.composer"));
    InfoLog log;
    EXPECT_FALSE(Repair(m).expected());
    // A file that fails does not stop the next one: three files give three lines, in the order
    // they are tried. As none was made, the result is false.
    EXPECT_EQ(log.matching(QStringLiteral("[E] Automatically fixing ")),
              (QStringList{
                  QStringLiteral("[E] Automatically fixing /php-fpm.d/valet-fpm.conf did not work."),
                  QStringLiteral("[E] Automatically fixing /conf.d/error_log.ini did not work."),
                  QStringLiteral("[E] Automatically fixing /conf.d/php-memory-limits.ini did not work.")}));

    SwitchMachine noFolder;
    noFolder.valet(3); // stubs present, but PHP 8.2 has no configuration folder
    // Captures nest: this one saves the info level set by the first, and as it is destroyed
    // earlier, the original level comes back last.
    InfoLog log2;
    EXPECT_FALSE(Repair(noFolder).both());
    EXPECT_EQ(log2.matching(QStringLiteral("did not work.")).size(), 3);
}

TEST(FpmRepair, EitherRepairCountsAsAChange)
{
    SwitchMachine m;
    m.detect({QStringLiteral("8.2")});
    m.valet(3);
    EXPECT_TRUE(Repair(m).both());  // the files were missing
    EXPECT_FALSE(Repair(m).both()); // all in place now
    // The three expected files are in place since the first call, so a change reported now can
    // come from the pool alone.
    m.addFile(pool, QStringLiteral("[www]\n"));
    EXPECT_TRUE(Repair(m).both()); // only the pool
}

// The disk refuses to move onto an existing name, so keeping the old copy is the only way there.
TEST(FpmRepairOnDisk, EarlierCopyStaysOnDiskToo)
{
    kwtest::TempHome home;
    QTemporaryDir prefix;
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    App::ScopedContainer scoped(container);
    // Makes the temporary folder the Homebrew prefix, so the switcher looks for etc/php/8.2 there
    // and not in a real installation.
    container->homebrewPrefixOverride = prefix.path();
    container->filesystem = std::make_shared<RealFileSystem>(container.get());
    container->paths = std::make_shared<Paths>(container.get());
    container->valet = std::make_shared<Valet>(container.get());
    container->valet->setInstalled(true);

    const QString folder = prefix.path() + QStringLiteral("/etc/php/8.2/php-fpm.d");
    ASSERT_TRUE(QDir().mkpath(folder));
    // ASSERT_TRUE returns from the function it stands in, so a failed open ends this lambda and
    // not the test. The file is closed, and its text flushed, when the QFile goes out of scope.
    auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(folder + QStringLiteral("/www.conf"), "new");
    write(folder + QStringLiteral("/www.conf.disabled-by-karstwell"), "old");

    InternalSwitcher switcher(container.get());
    EXPECT_TRUE(kwtest::runTask(switcher.disableDefaultPool(QStringLiteral("8.2"))));
    QDir dir(folder);
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("www.conf.disabled-by-karstwell"),
                           QStringLiteral("www.conf.disabled-by-karstwell.1")}));
    QFile old(folder + QStringLiteral("/www.conf.disabled-by-karstwell"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
}
