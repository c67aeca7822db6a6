/*
 * Runs PHP detection against a fake machine whose file system and shell answers are set up first,
 * then compares what the environments object publishes. A detection is a coroutine: the helpers
 * run it to completion and copy its return value, both version lists and the installation cache
 * into one plain struct. Setup has to come before that run, including reading Valet's version
 * where the filter should apply. Further tests cover repeated and overlapping detections, and the
 * helper scripts that a detection writes.
 */
#include "FakePhpMachine.h"
#include "support/PhpFixtures.h"
#include "support/RunTask.h"

#include "core/process/RunBlocking.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "valet/Valet.h"

#include <gtest/gtest.h>

using kwtest::FakePhp;
using kwtest::FakePhpMachine;
using kwtest::InfoLog;

namespace {

// A copy of the state after one detection, so a later detection on the same machine cannot change
// what a test compares.
struct Detected
{
    QSet<QString> result;
    QStringList available;
    QStringList incompatible;
    QStringList cached; // the installations' keys
};

// The lists are read after the await because they are filled in by the detection itself.
QCoro::Task<Detected> reload(PhpEnvironments* envs)
{
    Detected d;
    d.result = co_await envs->reloadPhpVersions();
    d.available = envs->availablePhpVersions();
    d.incompatible = envs->incompatiblePhpVersions();
    d.cached = envs->cachedPhpInstallations().keys();
    co_return d;
}

Detected detect(FakePhpMachine& machine)
{
    return kwtest::runTask(reload(machine.container->phpEnvs.get()));
}

// Used where order means nothing: the detection's return value is a set, and the cache keys are
// compared without relying on their order.
QSet<QString> set(const QStringList& list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

} // namespace

TEST(PhpDetection, FindsTheSupportedVersionsThatHoldAPhpExecutableNewestFirst)
{
    FakePhpMachine machine;
    // The second argument of healthy is the patch number, so 8.3 stands for 8.3.5, which the
    // version check at the end relies on.
    for (const QString& v : {QStringLiteral("7.4"), QStringLiteral("8.3"), QStringLiteral("8.2")})
        machine.addPhp(FakePhp::healthy(v, 5));
    // Not PHP installations: the plain formula, another formula, an unknown version, a version
    // without its php executable, and a second name for a version already found.
    machine.addExecutable(machine.opt() + QStringLiteral("/php/bin/php"));
    machine.addExecutable(machine.opt() + QStringLiteral("/nginx/bin/nginx"));
    machine.addExecutable(machine.opt() + QStringLiteral("/php@9.9/bin/php"));
    // A folder with php-config but without php does not count as an installation.
    machine.addExecutable(machine.opt() + QStringLiteral("/php@8.1/bin/php-config"));
    machine.fs->createSymlink(machine.opt() + QStringLiteral("/php@8.3php@8.2"), machine.opt() + QStringLiteral("/php@8.2"));

    InfoLog log;
    const Detected d = detect(machine);
    EXPECT_EQ(d.available, QStringList({"8.3", "8.2", "7.4"}));
    // The returned set holds the same versions as the ordered list; the list alone carries the
    // newest-first order.
    EXPECT_EQ(d.result, set(d.available));
    EXPECT_TRUE(d.incompatible.isEmpty());
    EXPECT_EQ(set(d.cached), set(d.available));
    // The log prints the list in its sorted order, so this also checks that sorting happens before
    // logging.
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("The PHP versions that were detected are: [\"8.3\", \"8.2\", \"7.4\"]")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("The PHP versions that were unsupported are: []")));

    const auto& installations = machine.container->phpEnvs->cachedPhpInstallations();
    EXPECT_EQ(installations.value(QStringLiteral("8.3"))->versionNumber, VersionNumber(8, 3, 5));
    EXPECT_EQ(installations.value(QStringLiteral("8.3"))->iniFiles.size(), 2);
}

// Four installations, each in a different state: 8.4 works, 8.3 prints a loader error, 8.5 reports
// a -dev version and 8.1 has no php-config. All of them must stay listed, with the problem
// recorded as a flag on the installation instead.
TEST(PhpDetection, MarksUnhealthyInstallationsButKeepsThemAvailable)
{
    FakePhpMachine machine;
    machine.addPhp(FakePhp::healthy(QStringLiteral("8.4"), 1));
    FakePhp broken = FakePhp::healthy(QStringLiteral("8.3"), 12);
    broken.healthOutput = QStringLiteral("dyld[42]: Library not loaded: /opt/homebrew/opt/icu4c/lib/libicuio.73.dylib");
    machine.addPhp(broken);
    FakePhp devBuild = FakePhp::healthy(QStringLiteral("8.5"));
    devBuild.phpConfigOutput = QStringLiteral("8.5.0-dev");
    machine.addPhp(devBuild);
    FakePhp noConfig = FakePhp::healthy(QStringLiteral("8.1"), 30);
    noConfig.phpConfigOutput.reset();
    machine.addPhp(noConfig);

    const Detected d = detect(machine);
    EXPECT_EQ(d.available, QStringList({"8.5", "8.4", "8.3", "8.1"}));
    const auto& installations = machine.container->phpEnvs->cachedPhpInstallations();
    EXPECT_TRUE(installations.value(QStringLiteral("8.4"))->isHealthy);
    EXPECT_FALSE(installations.value(QStringLiteral("8.3"))->isHealthy);
    EXPECT_TRUE(installations.value(QStringLiteral("8.5"))->isPreRelease);
    EXPECT_TRUE(installations.value(QStringLiteral("8.1"))->isMissingBinary);
    // Without php-config the patch number 30 is unknown, so the version falls back to the 8.1 of
    // the folder name.
    EXPECT_EQ(installations.value(QStringLiteral("8.1"))->versionNumber, VersionNumber(8, 1));
    // A missing php-config does not exclude an installation from being the fallback: 8.1 is
    // expected here even though 8.4 is healthy.
    EXPECT_EQ(machine.container->phpEnvs->fallbackVersion(), QStringLiteral("8.1"));
}

TEST(PhpDetection, VersionsTheInstalledValetCannotServeAreIncompatible)
{
    struct Case
    {
        const char* name;
        std::optional<QString> valet; // installed Valet's version; absent: no Valet
        bool readVersion;             // whether "valet --version" was read before detecting
        QStringList available;
        QStringList incompatible;
    };
    // All cases install 8.4, 7.4 and 5.6. Valet 3 and 4 drop 5.6, while Valet 2 drops 8.4. A Valet
    // version that the matrix lacks supports nothing, so all three end up incompatible. An unread
    // version means no filtering at all, even with Valet installed.
    const std::vector<Case> cases = {
        {"Valet 3", QStringLiteral("3.3.2"), true, {"8.4", "7.4"}, {"5.6"}},
        {"Valet 4", QStringLiteral("4.1.2"), true, {"8.4", "7.4"}, {"5.6"}},
        {"Valet 2", QStringLiteral("2.16.2"), true, {"7.4", "5.6"}, {"8.4"}},
        {"Valet 5 is not in the matrix", QStringLiteral("5.0.0"), true, {}, {"8.4", "7.4", "5.6"}},
        {"Valet installed, version not read", QStringLiteral("3.3.2"), false, {"8.4", "7.4", "5.6"}, {}},
        {"no Valet", std::nullopt, false, {"8.4", "7.4", "5.6"}, {}},
    };
    for (const Case& c : cases) {
        // A new machine per case keeps a Valet version read in one case from filtering the next.
        FakePhpMachine machine;
        for (const QString& v : {QStringLiteral("8.4"), QStringLiteral("7.4"), QStringLiteral("5.6")})
            machine.addPhp(FakePhp::healthy(v));
        if (c.valet)
            machine.installValet(*c.valet);
        // Has to run before the detection, which filters by the version already stored and does
        // not read it itself, as the "version not read" case shows.
        if (c.readVersion)
            kwtest::runTask(machine.container->valet->updateVersionNumber());

        const Detected d = detect(machine);
        EXPECT_EQ(d.available, c.available) << c.name;
        EXPECT_EQ(d.incompatible, c.incompatible) << c.name;
        // Incompatible versions get no installation object; the cache follows the available list.
        EXPECT_EQ(set(d.cached), set(c.available)) << c.name;
        EXPECT_EQ(d.result, set(c.available)) << c.name;
    }
}

TEST(PhpDetection, ValetsVersionWithoutValetInstalledLeavesEveryVersionAvailableButReportsTheRest)
{
    FakePhpMachine machine;
    machine.addPhp(FakePhp::healthy(QStringLiteral("8.4")));
    machine.addPhp(FakePhp::healthy(QStringLiteral("5.6")));
    machine.container->valet->version = VersionNumber(3, 0, 0);
    machine.container->valet->setInstalled(false);
    const Detected d = detect(machine);
    EXPECT_EQ(d.available, QStringList({"8.4", "5.6"}));
    EXPECT_EQ(d.incompatible, QStringList({"5.6"}));
}

// The folder scan finds 8.3 by itself. 8.4 is added through the plain formula, and that needs
// three things together: package information that names the version, the plain php executable and
// the versioned php-config. Each failing case removes one of them.
TEST(PhpDetection, TheVersionBehindThePlainPhpFormulaIsAddedWhenItsToolsAreThere)
{
    struct Case
    {
        const char* name;
        bool packageKnown;
        bool plainPhp;        // opt/php/bin/php
        bool versionedConfig; // opt/php@8.4/bin/php-config
        bool added;
    };
    const std::vector<Case> cases = {
        {"everything there", true, true, true, true},
        {"no package information", false, true, true, false},
        {"no plain php entry", true, false, true, false},
        {"no versioned php-config", true, true, false, false},
    };
    for (const Case& c : cases) {
        FakePhpMachine machine;
        machine.addPhp(FakePhp::healthy(QStringLiteral("8.3")));
        // The package's stable version 8.4.6 is what ties the plain formula to 8.4.
        if (c.packageKnown)
            machine.container->phpEnvs->setHomebrewPackage(kwtest::phpPackage(QStringLiteral("8.4.6")));
        if (c.plainPhp)
            machine.addPlainPhp(QStringLiteral("8.4.6"));
        if (c.versionedConfig) {
            // This entry provides php-config but no php executable, so the ordinary scan passes it
            // over, as the "no plain php entry" case shows.
            FakePhp alias;
            alias.version = QStringLiteral("8.4");
            alias.phpConfigOutput = QStringLiteral("8.4.6");
            machine.addPhp(alias);
        }
        const Detected d = detect(machine);
        EXPECT_EQ(d.available, c.added ? QStringList({"8.4", "8.3"}) : QStringList({"8.3"})) << c.name;
        if (c.added) {
            EXPECT_EQ(machine.container->phpEnvs->cachedPhpInstallations().value(QStringLiteral("8.4"))->versionNumber,
                      VersionNumber(8, 4, 6))
                << c.name;
        }
    }
}

TEST(PhpDetection, AMissingOptFolderEmptiesTheResultsOfAnEarlierDetection)
{
    FakePhpMachine machine;
    machine.addPhp(FakePhp::healthy(QStringLiteral("8.3")));
    // Asserted, not just expected: the later checks for empty results prove nothing unless this
    // detection found something.
    const Detected first = detect(machine);
    ASSERT_EQ(first.available, QStringList({"8.3"}));
    // Holding this pointer keeps the old object alive, so a new installation cannot be created at
    // the same address and make the comparison below misleading.
    const auto earlier = machine.container->phpEnvs->cachedPhpInstallations().value(QStringLiteral("8.3"));

    // A second detection makes new installation objects.
    const Detected again = detect(machine);
    EXPECT_NE(machine.container->phpEnvs->cachedPhpInstallations().value(QStringLiteral("8.3")), earlier);

    // With the folder gone the detection still completes, and it publishes empty results instead
    // of leaving the previous ones in place.
    machine.fs->remove(machine.opt());
    const Detected none = detect(machine);
    EXPECT_TRUE(none.result.isEmpty());
    EXPECT_TRUE(none.available.isEmpty());
    EXPECT_TRUE(none.cached.isEmpty());
}

namespace {

// What three overlapping reloads returned and logged, gathered inside the coroutine so that the
// test body can check it afterwards.
struct OverlapReport
{
    QSet<QString> first;
    QSet<QString> second;
    QSet<QString> third;
    QStringList availableWhileRunning;
    QStringList order; // "detected" and "probed" lines of the detections, in log order
};

// Takes pointers to objects owned by the test body, which outlive the coroutine because the caller
// waits for it to finish.
QCoro::Task<OverlapReport> overlappingReloads(FakePhpMachine* machine, InfoLog* log)
{
    PhpEnvironments* envs = machine->container->phpEnvs.get();
    OverlapReport report;
    // A QCoro task starts running when it is called, not when it is awaited, so all three reloads
    // are under way before the first await below.
    QCoro::Task<QSet<QString>> a = envs->reloadPhpVersions();
    QCoro::Task<QSet<QString>> b = envs->reloadPhpVersions();
    QCoro::Task<QSet<QString>> c = envs->reloadPhpVersions();
    // While the first detection probes, nothing partial is visible.
    co_await delay(50ms);
    // Taken after 50 ms, while the ini listings take 150 ms to answer, so the first detection is
    // still probing. Nothing was detected earlier on this machine, so the list must be empty.
    report.availableWhileRunning = envs->availablePhpVersions();
    // Awaited out of order: every caller still gets its own, complete detection.
    report.third = co_await std::move(c);
    report.first = co_await std::move(a);
    report.second = co_await std::move(b);
    // Reduces the log to the two kinds of line that show interleaving: one "detected" per
    // detection and one "probed" per installation.
    for (const QString& line : log->lines()) {
        if (line.startsWith(QStringLiteral("The PHP versions that were detected")))
            report.order.append(QStringLiteral("detected"));
        else if (line.contains(QStringLiteral("has the following extensions enabled")))
            report.order.append(QStringLiteral("probed"));
    }
    co_return report;
}

} // namespace

TEST(PhpDetection, ReloadsQueueUpAndNeverOverlap)
{
    FakePhpMachine machine;
    // The slow ini listings below are delayed answers, so the fake shell is told to allow them.
    machine.shell->setAllowsDelayedCommands(true);
    for (const QString& v : {QStringLiteral("8.3"), QStringLiteral("8.2")}) {
        machine.addPhp(FakePhp::healthy(v));
        // Each probe's ini listing takes a while, so overlapping detections would interleave.
        const QString line = FakePhpMachine::iniListingLine(machine.opt() + QStringLiteral("/php@") + v +
                                                            QStringLiteral("/bin/php"));
        BatchFakeShellOutput slow;
        // The answer is empty text; its delay is what matters here.
        slow.items.append(FakeShellOutput::delayed(150ms, QString()));
        machine.shell->setExpectation(line, slow);
    }

    InfoLog log;
    const OverlapReport report = kwtest::runTask(overlappingReloads(&machine, &log));
    EXPECT_TRUE(report.availableWhileRunning.isEmpty());
    const QSet<QString> expected = {QStringLiteral("8.3"), QStringLiteral("8.2")};
    EXPECT_EQ(report.first, expected);
    EXPECT_EQ(report.second, expected);
    EXPECT_EQ(report.third, expected);
    // Three runs of one "detected" and two "probed", one after the other. If a second detection
    // started while the first was still probing, two "detected" entries would stand closer
    // together than this.
    EXPECT_EQ(report.order.join(' ').toStdString(),
              "detected probed probed detected probed probed detected probed probed");
}

// Covers four kinds of version at once: 8.3 from its own folder, 8.4 through the plain formula,
// 5.6 as incompatible and 8.2 as not installed.
TEST(PhpDetection, EveryDetectionRewritesTheHelperScriptsForTheDetectedVersions)
{
    FakePhpMachine machine;
    machine.addPhp(FakePhp::healthy(QStringLiteral("8.3")));
    machine.addPhp(FakePhp::healthy(QStringLiteral("5.6")));
    machine.installValet(QStringLiteral("3.3.2"));
    // Without this read no filter would apply, and 5.6 would be detected as an ordinary available
    // version.
    kwtest::runTask(machine.container->valet->updateVersionNumber());
    machine.container->phpEnvs->setHomebrewPackage(kwtest::phpPackage(QStringLiteral("8.4.6")));
    machine.addPlainPhp(QStringLiteral("8.4.6"));
    FakePhp alias;
    alias.version = QStringLiteral("8.4");
    alias.phpConfigOutput = QStringLiteral("8.4.6");
    machine.addPhp(alias);

    const Detected d = detect(machine);
    // Asserted first, because the check of ks56 below is about an incompatible version and would
    // otherwise test the ordinary case.
    ASSERT_EQ(d.incompatible, QStringList({"5.6"}));
    const QString folder = QStringLiteral("/Users/jane/.config/karstwell/bin/");
    // Takes the script's file name, in which the version has no dot: ks83 belongs to PHP 8.3.
    const auto script = [&](const QString& dotless) { return machine.fs->getStringFromFile(folder + dotless); };
    // Installed versions get the PATH form, the incompatible one too; the others say they are missing.
    EXPECT_TRUE(script(QStringLiteral("ks83")).contains(QStringLiteral("export PATH=")));
    EXPECT_TRUE(script(QStringLiteral("ks84")).contains(QStringLiteral("export PATH=")));
    EXPECT_TRUE(script(QStringLiteral("ks56")).contains(QStringLiteral("export PATH=")));
    EXPECT_TRUE(script(QStringLiteral("ks82")).contains(QStringLiteral("Error: PHP 8.2 is not installed.")));
}
