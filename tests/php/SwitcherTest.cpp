/*
 * Sets up a SwitchMachine for each test, asks it to switch PHP versions or calls InternalSwitcher
 * directly, and then compares the command lines, files and log texts that result. Detection, Valet
 * version, isolated sites and existing files have to be in place before the switch, because it
 * acts on what it finds then. Expected lines fall in two parts: an unlink phase whose versions may
 * interleave, checked by a helper, and a strictly ordered rest that links, starts services and
 * restarts nginx.
 */
#include "SwitchMachine.h"

#include <gtest/gtest.h>

using kwtest::InfoLog;
using kwtest::SwitchMachine;

namespace {

// Tests that switch on this list must expect an unlink for each of its three versions, the chosen
// one included.
const QStringList detected{QStringLiteral("8.3"), QStringLiteral("8.2"), QStringLiteral("8.1")};

// The unlink phase runs its versions side by side: the first lines are every version's unlink
// (and stop), in some order, each version's own commands in order. Answers the rest.
QStringList afterUnlinkPhase(const QStringList& lines, const QList<QStringList>& perVersion)
{
    // The phase length comes from the expected commands: three versions with an unlink and a stop
    // each make 6, so the rest starts at index 6.
    qsizetype count = 0;
    for (const QStringList& own : perVersion)
        count += own.size();
    // A non-fatal check, since the fatal macros cannot be used in a function that returns a value.
    // With too few lines, mid() below just returns what there is.
    EXPECT_GE(lines.size(), count);
    const QStringList phase = lines.mid(0, count);
    // The position starts over at -1 for each version, so order is checked within a version but
    // not between versions.
    for (const QStringList& own : perVersion) {
        qsizetype last = -1;
        for (const QString& line : own) {
            // A missing line gives -1, which is never above the last position, so one comparison
            // catches both a missing and a misplaced command.
            const qsizetype at = phase.indexOf(line);
            EXPECT_GT(at, last) << line.toStdString() << " missing or out of its version's order";
            last = at;
        }
    }
    return lines.mid(count);
}

} // namespace

TEST(Switcher, WithoutValetUnlinksEveryVersionThenLinksTheChosenOne)
{
    SwitchMachine m;
    m.detect(detected);
    m.switchTo(QStringLiteral("8.2"));

    // Without Valet there is one command per version and no service stop, so the phase is three
    // lines long.
    const QStringList rest = afterUnlinkPhase(m.lines(), {{m.brewLine({"unlink", "php@8.3"})},
                                                          {m.brewLine({"unlink", "php@8.2"})},
                                                          {m.brewLine({"unlink", "php@8.1"})}});
    EXPECT_EQ(rest, QStringList{m.brewLine({"link", "php@8.2", "--overwrite", "--force"})});
    // Every word is quoted, and nothing runs elevated.
    EXPECT_EQ(m.lines().last(),
              QStringLiteral("'/opt/homebrew/bin/brew' 'link' 'php@8.2' '--overwrite' '--force'"));
    // The switch writes no PHP-FPM pool files when Valet is absent.
    EXPECT_TRUE(
        m.fs->getShallowContentsOfDirectory(QStringLiteral("/opt/homebrew/etc/php/8.2/php-fpm.d")).isEmpty());
}

TEST(Switcher, Valet3StartsTheIsolatedVersionsAfterThePrimaryOne)
{
    SwitchMachine m;
    m.detect(detected);
    m.valet(3);
    m.isolate(QStringLiteral("legacy"), QStringLiteral("8.1"));
    m.isolate(QStringLiteral("older"), QStringLiteral("7.4"));   // not installed: adds nothing
    m.isolate(QStringLiteral("same"), QStringLiteral("8.2"));    // the primary one: adds nothing
    m.isolate(QStringLiteral("legacy2"), QStringLiteral("8.1")); // twice: started once
    // This file is put there so that the check near the end can show the switch moved it out of
    // the way; without it that check would pass trivially.
    m.addFile(QStringLiteral("/opt/homebrew/etc/php/8.2/php-fpm.d/www.conf"), QStringLiteral("[www]\n"));

    // The log object has to exist before the switch whose messages it is asked about.
    InfoLog log;
    m.switchTo(QStringLiteral("8.2"));

    // With Valet every detected version also has its service stopped, which makes the phase six
    // lines long.
    QList<QStringList> unlinkPhase;
    for (const QString& v : detected)
        unlinkPhase << QStringList{m.brewLine({"unlink", "php@" + v}),
                                   m.brewLine({"services", "stop", "php@" + v}, true)};
    const QStringList lines = m.lines();
    const QStringList rest = afterUnlinkPhase(lines, unlinkPhase);
    // Side by side: every unlink is issued before the first service stop.
    EXPECT_TRUE(lines.indexOf(m.brewLine({"unlink", "php@8.1"})) <
                lines.indexOf(m.brewLine({"services", "stop", "php@8.3"}, true)));

    // The whole list is compared, so an extra start for 7.4 or a second one for 8.1 would fail.
    // The isolated 8.1 is started but not linked, and nginx restarts after every PHP service has
    // been started.
    EXPECT_EQ(rest, (QStringList{
                        m.brewLine({"link", "php@8.2", "--overwrite", "--force"}),
                        m.brewLine({"services", "start", "php@8.2"}, true),
                        m.brewLine({"services", "start", "php@8.1"}, true),
                        m.brewLine({"services", "restart", "nginx"}, true),
                    }));

    // The socket points at the chosen version, not at the isolated one.
    EXPECT_EQ(m.fs->getDestinationFileFromSymlink(QStringLiteral("/Users/jane/.config/valet/valet.sock")),
              QStringLiteral("/Users/jane/.config/valet/valet82.sock"));
    // Both started versions got their PHP-FPM files, from Valet's stubs.
    for (const char* v : {"8.2", "8.1"}) {
        const QString etc = QStringLiteral("/opt/homebrew/etc/php/") + QLatin1String(v);
        EXPECT_TRUE(m.fs->fileExists(etc + QStringLiteral("/php-fpm.d/valet-fpm.conf"))) << v;
        EXPECT_TRUE(m.fs->fileExists(etc + QStringLiteral("/conf.d/error_log.ini"))) << v;
        EXPECT_TRUE(m.fs->fileExists(etc + QStringLiteral("/conf.d/php-memory-limits.ini"))) << v;
    }
    // The socket in the pool file belongs to its own version: 8.1 listens on valet81.sock even
    // though valet.sock leads to valet82.sock.
    EXPECT_TRUE(m.fs->getStringFromFile(QStringLiteral("/opt/homebrew/etc/php/8.1/php-fpm.d/valet-fpm.conf"))
                    .contains(QStringLiteral("listen = /Users/jane/.config/valet/valet81.sock")));
    EXPECT_FALSE(m.fs->fileExists(QStringLiteral("/opt/homebrew/etc/php/8.2/php-fpm.d/www.conf")));

    EXPECT_EQ(log.matching(QStringLiteral("Will start PHP ")),
              (QStringList{QStringLiteral("Will start PHP 8.2... (primary: true)"),
                           QStringLiteral("Will start PHP 8.1... (primary: false)")}));
    EXPECT_TRUE(log.contains(QStringLiteral("php@8.1 is an isolated PHP version, not linking!")));
    EXPECT_TRUE(log.contains(QStringLiteral("Symlinked new socket version (valet82.sock → valet.sock).")));
    // One message covers the whole phase, although three versions were unlinked.
    EXPECT_EQ(log.matching(QStringLiteral("These versions have been unlinked: ")).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("The new version(s) have been linked!")));
}

TEST(Switcher, TheAliasVersionUsesThePlainFormulaEverywhere)
{
    SwitchMachine m;
    m.detect(detected);
    m.valet(3);
    // From here on 8.3 goes by the formula name "php" in every command, while 8.2 and 8.1 keep
    // their "php@" names.
    m.container->phpEnvs->setBrewPhpAlias(QStringLiteral("8.3"));
    m.switchTo(QStringLiteral("8.3"));

    const QStringList rest = afterUnlinkPhase(
        m.lines(), {{m.brewLine({"unlink", "php"}), m.brewLine({"services", "stop", "php"}, true)},
                    {m.brewLine({"unlink", "php@8.2"}), m.brewLine({"services", "stop", "php@8.2"}, true)},
                    {m.brewLine({"unlink", "php@8.1"}), m.brewLine({"services", "stop", "php@8.1"}, true)}});
    EXPECT_EQ(rest, (QStringList{
                        m.brewLine({"link", "php", "--overwrite", "--force"}),
                        m.brewLine({"services", "start", "php"}, true),
                        m.brewLine({"services", "restart", "nginx"}, true),
                    }));
    // The socket name still follows the version number, not the formula name: 8.3 gives
    // valet83.sock.
    EXPECT_EQ(m.fs->getDestinationFileFromSymlink(QStringLiteral("/Users/jane/.config/valet/valet.sock")),
              QStringLiteral("/Users/jane/.config/valet/valet83.sock"));
}

TEST(Switcher, Valet2NeitherStartsIsolatedVersionsNorRelinksTheSocket)
{
    SwitchMachine m;
    m.detect(detected);
    m.valet(2);
    m.isolate(QStringLiteral("legacy"), QStringLiteral("8.1"));
    m.switchTo(QStringLiteral("8.3"));

    const QStringList lines = m.lines();
    // The 8.1 service was stopped in the unlink phase and stays stopped, although a site is
    // isolated to it.
    EXPECT_FALSE(lines.contains(m.brewLine({"services", "start", "php@8.1"}, true)));
    EXPECT_TRUE(lines.contains(m.brewLine({"services", "start", "php@8.3"}, true)));
    EXPECT_EQ(lines.last(), m.brewLine({"services", "restart", "nginx"}, true));
    EXPECT_FALSE(m.fs->isSymlink(QStringLiteral("/Users/jane/.config/valet/valet.sock")));
    // Valet 2 has no pool file of its own; the two ini files are still written.
    EXPECT_FALSE(m.fs->fileExists(QStringLiteral("/opt/homebrew/etc/php/8.3/php-fpm.d/valet-fpm.conf")));
    EXPECT_TRUE(m.fs->fileExists(QStringLiteral("/opt/homebrew/etc/php/8.3/conf.d/error_log.ini")));
}

TEST(Switcher, WithNothingDetectedEveryRequestIsRefused)
{
    SwitchMachine m;
    m.detect({});
    InfoLog log;
    m.switchTo(QStringLiteral("8.2"));
    // Refusal comes before the unlink phase, so a bad request leaves the current links alone.
    EXPECT_TRUE(m.lines().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[E] Not switching to PHP 8.2")));
}

TEST(Switcher, OnlyADetectedMajorMinorVersionIsSwitchedTo)
{
    // 8.0 is not detected; the others are listed as detected but are no major.minor text.
    for (const char* request : {"8.0", "8", "8.2.1", "", "php@8.2", "8.2 ", "8.2'; rm -rf ~; '", "8.2\n"}) {
        // A new machine for each request keeps the lines of one from counting for the next.
        SwitchMachine m;
        m.detect({QStringLiteral("8.2")});
        // Listing the request as available leaves its form as the only ground for refusal: "8.2.1"
        // is in the list and is still turned down. 8.0 stays unlisted to cover the other ground.
        if (QLatin1String(request) != QLatin1String("8.0"))
            m.container->phpEnvs->setAvailablePhpVersions(
                {QStringLiteral("8.2"), QString::fromLatin1(request)});
        InfoLog log;
        m.switchTo(QString::fromLatin1(request));
        EXPECT_TRUE(m.lines().isEmpty()) << request;
        EXPECT_TRUE(log.contains(QStringLiteral("[E] Not switching to PHP "))) << request;
    }
}

TEST(Switcher, SocketOf74IsValet74)
{
    SwitchMachine m;
    m.detect({QStringLiteral("8.2"), QStringLiteral("7.4")});
    m.valet(3);
    m.switchTo(QStringLiteral("7.4"));
    EXPECT_EQ(m.fs->getDestinationFileFromSymlink(QStringLiteral("/Users/jane/.config/valet/valet.sock")),
              QStringLiteral("/Users/jane/.config/valet/valet74.sock"));
}

// A regular file at the socket path keeps its content and no symlink message is logged, yet the
// switch carries on to the nginx restart.
TEST(Switcher, ASocketFileOfSomebodyElsesIsNotReplaced)
{
    SwitchMachine m;
    m.detect({QStringLiteral("8.2")});
    m.valet(3);
    m.addFile(QStringLiteral("/Users/jane/.config/valet/valet.sock"), QStringLiteral("not a link"));
    InfoLog log;
    m.switchTo(QStringLiteral("8.2"));
    EXPECT_EQ(m.fs->getStringFromFile(QStringLiteral("/Users/jane/.config/valet/valet.sock")),
              QStringLiteral("not a link"));
    EXPECT_FALSE(log.contains(QStringLiteral("Symlinked new socket version")));
    EXPECT_EQ(m.lines().last(), m.brewLine({"services", "restart", "nginx"}, true));
}

TEST(Switcher, VersionsToStartArePrimaryFirstThenIsolatedOldestFirst)
{
    SwitchMachine m;
    m.detect({QStringLiteral("8.4"), QStringLiteral("8.3"), QStringLiteral("8.2"), QStringLiteral("7.4")});
    m.valet(4);
    // The sites come unsorted, name 7.4 twice and include 5.6, which is not detected. The expected
    // result has 7.4 once, drops 5.6 and sorts the rest behind the primary 8.3.
    for (const char* v : {"8.4", "7.4", "8.2", "7.4", "5.6"})
        m.isolate(QStringLiteral("site") + QLatin1String(v), QLatin1String(v));
    InternalSwitcher switcher(m.container.get());
    EXPECT_EQ(switcher.versionsToStart(QStringLiteral("8.3")),
              (QStringList{QStringLiteral("8.3"), QStringLiteral("7.4"), QStringLiteral("8.2"),
                           QStringLiteral("8.4")}));

    // The same switcher gives a new answer after this, so the features are looked up on each call
    // and not kept from construction.
    m.container->valet->features.clear(); // Valet without isolation
    EXPECT_EQ(switcher.versionsToStart(QStringLiteral("8.3")), QStringList{QStringLiteral("8.3")});
}

TEST(Switcher, RestartHelpersOfDiagnosticsStopAndStartOneVersion)
{
    SwitchMachine m;
    m.detect(detected);
    m.valet(3);
    InternalSwitcher switcher(m.container.get());
    kwtest::runTask(switcher.stopPhpVersion(QStringLiteral("8.1")));
    kwtest::runTask(switcher.startPhpVersion(QStringLiteral("8.1"), false));
    kwtest::spinFor(20);
    // Stopping also unlinks, but starting a version that is not primary does not link it, and
    // neither helper restarts nginx.
    EXPECT_EQ(m.lines(), (QStringList{m.brewLine({"unlink", "php@8.1"}),
                                      m.brewLine({"services", "stop", "php@8.1"}, true),
                                      m.brewLine({"services", "start", "php@8.1"}, true)}));
}
