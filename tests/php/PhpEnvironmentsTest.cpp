/*
 * Checks the decisions the environments object makes from state handed to it: which Homebrew
 * package it holds, which version the plain formula means, the current and fallback versions,
 * constraint matching, switch validation and config file lookup. Most tests skip detection and
 * inject a package, installations or an active install through setters, built by the helpers from
 * probe structs. Where a command is involved, the fake machine answers it, and the log shows which
 * branch was taken. The last test covers change notifications and the delegate's lifetime.
 */
#include "FakePhpMachine.h"
#include "support/RunTask.h"

#include "core/process/ShellQuote.h"
#include "core/settings/Stats.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/PhpFormulaPackage.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "php/switching/PhpSwitcherDelegate.h"

#include <gtest/gtest.h>

using kwtest::FakePhp;
using kwtest::FakePhpMachine;
using kwtest::InfoLog;

namespace {

// Quotes the path and the formula with the same function as the application, because an answer is
// registered under the full text of the command line.
QString brewInfoLine(const QString& formula)
{
    return shellQuote(QStringLiteral("/opt/homebrew/bin/brew")) + QStringLiteral(" info ") + shellQuote(formula) +
           QStringLiteral(" --json");
}

QString packageJson(const QString& stable)
{
    return QStringLiteral(R"([{"full_name": "php", "aliases": ["php@%1"], "installed": [],
        "versions": {"stable": "%2"}, "linked_keg": null}])")
        .arg(stable.section('.', 0, 1), stable);
}

// Loads the package, then reports its version, or nullopt if none is held. The result is the short
// form: stable 8.4.6 reads as 8.4.
QCoro::Task<std::optional<QString>> loadPackageVersion(PhpEnvironments* envs)
{
    co_await loadPhpFormulaPackage(envs);
    co_return envs->homebrewPackage() ? envs->homebrewPackage()->version() : std::nullopt;
}

// Returns the alias held after the run, which may be one set earlier that the run left alone.
QCoro::Task<std::optional<QString>> determineAlias(PhpEnvironments* envs)
{
    co_await envs->determinePhpAlias();
    co_return envs->brewPhpAlias();
}

// Goes through the real JSON parser. Taking the first entry is fine because the text above
// contains one formula.
HomebrewPackage package(const QString& stable)
{
    return HomebrewPackage::listFromJson(packageJson(stable).toUtf8()).first();
}

// Takes two versions: the short one that names the installation, such as 8.5, and the full text
// its tool reports, such as 8.5.0-dev, which is what marks a pre-release.
std::shared_ptr<PhpInstallation> installation(Container* container, const QString& version, const QString& reported)
{
    PhpInstallation::Probe probe;
    probe.versionOutput = reported;
    return std::make_shared<PhpInstallation>(container, version, probe);
}

// Builds an active installation without running any command. Passing no version also sets the
// error state, which describes a php-config that exists but gave no usable answer.
std::shared_ptr<ActivePhpInstallation> active(Container* container, std::optional<VersionNumber> version,
                                              QList<PhpConfigurationFile::Snapshot> files = {})
{
    ActivePhpInstallation::Probe probe;
    probe.phpConfigExists = true;
    probe.version = version;
    probe.hasErrorState = !version;
    probe.iniFiles = std::move(files);
    return std::make_shared<ActivePhpInstallation>(container, probe);
}

} // namespace

TEST(PhpEnvironmentsPackage, AsksForTheTapFormulaOnlyWhenTheTapIsInstalled)
{
    for (const bool tapInstalled : {false, true}) {
        FakePhpMachine machine;
        if (tapInstalled)
            BrewDiagnostics::of(machine.container.get()).setInstalledTaps({QStringLiteral("homebrew/core"), QStringLiteral("mirelkin/php")});
        // Both formulas are answered in both passes, with different versions, so the result
        // reveals which one was asked for: 8.4 from the plain formula or 8.3 from the tap.
        machine.answerShell(brewInfoLine(QStringLiteral("php")), packageJson(QStringLiteral("8.4.6")));
        machine.answerShell(brewInfoLine(QStringLiteral("mirelkin/php/php")), packageJson(QStringLiteral("8.3.2")));
        const auto version = kwtest::runTask(loadPackageVersion(machine.container->phpEnvs.get()));
        EXPECT_EQ(version, tapInstalled ? QStringLiteral("8.3") : QStringLiteral("8.4"));
    }
}

TEST(PhpEnvironmentsPackage, SkipsLeadingNoiseAndKeepsTheOldPackageOnMalformedOutput)
{
    FakePhpMachine machine;
    PhpEnvironments* envs = machine.container->phpEnvs.get();
    // The JSON starts on the third line after two blanks, so the loader must skip whole lines and
    // also accept an indented bracket.
    machine.answerShell(brewInfoLine(QStringLiteral("php")),
                        QStringLiteral("Warning: Treating php as a formula.\n==> Auto-updated\n  ") +
                            packageJson(QStringLiteral("8.4.6")));
    EXPECT_EQ(kwtest::runTask(loadPackageVersion(envs)), QStringLiteral("8.4"));

    // The four outputs fail at different points: no line starts an array, the array has no entry,
    // the array is cut off, or there is no output. All must end in the same log line.
    const std::vector<std::pair<const char*, QString>> malformed = {
        {"no line opens an array", QStringLiteral("Error: No available formula with the name \"php\".")},
        {"an empty list", QStringLiteral("[]")},
        {"broken JSON", QStringLiteral("[{\"full_name\": ")},
        {"nothing at all", QString()},
    };
    for (const auto& [name, output] : malformed) {
        // Created anew in each pass, so the error line has to come from this output and not from
        // an earlier one.
        InfoLog log;
        machine.answerShell(brewInfoLine(QStringLiteral("php")), output);
        // The 8.4 comes from the good load above, since the same environments object is used
        // throughout.
        EXPECT_EQ(kwtest::runTask(loadPackageVersion(envs)), QStringLiteral("8.4")) << name;
        EXPECT_TRUE(log.lines().contains(QStringLiteral("[E] Could not determine PHP version due to malformed output.")))
            << name;
    }
}

TEST(PhpEnvironmentsAlias, TheLinkedPlainPhpCorrectsHomebrewsAnswer)
{
    struct Case
    {
        const char* name;
        std::optional<QString> stable;          // the package's stable version; absent: no package
        std::optional<QString> plainPhpConfig;  // what opt/php/bin/php-config prints; absent: no such tool
        std::optional<QString> expectedAlias;
        QString expectedLine;
    };
    // With no package the alias stays unset, even though php-config would answer 8.3.12. With a
    // package its version is the starting point, and a readable php-config overrules it: stable
    // 8.4.6 against an installed 8.3.12 gives 8.3. Output that is no version leaves 8.4 in place
    // and logs a warning. One answer ends in a line feed, which must not disturb the comparison.
    const std::vector<Case> cases = {
        {"no package", std::nullopt, QStringLiteral("8.3.12"), std::nullopt,
         QStringLiteral("[BREW] Could not determine what version the `php` formula is. The alias may have been removed.")},
        {"no plain php entry", QStringLiteral("8.4.6"), std::nullopt, QStringLiteral("8.4"),
         QStringLiteral("[BREW] On your system, the `php` formula means version 8.4.")},
        {"php-config agrees", QStringLiteral("8.4.6"), QStringLiteral("8.4.6\n"), QStringLiteral("8.4"),
         QStringLiteral("[BREW] On your system, the `php` formula means version 8.4.")},
        {"php-config reports an older version", QStringLiteral("8.4.6"), QStringLiteral("8.3.12"), QStringLiteral("8.3"),
         QStringLiteral("[BREW] An older or newer version of `php` is actually installed (8.3).")},
        {"php-config prints garbage", QStringLiteral("8.4.6"), QStringLiteral("dyld: Library not loaded"),
         QStringLiteral("8.4"),
         QStringLiteral("[W] Could not determine the actual version of the php binary; assuming Homebrew is correct.")},
    };
    for (const Case& c : cases) {
        FakePhpMachine machine;
        PhpEnvironments* envs = machine.container->phpEnvs.get();
        if (c.stable)
            envs->setHomebrewPackage(package(*c.stable));
        if (c.plainPhpConfig)
            machine.addPlainPhp(*c.plainPhpConfig);
        InfoLog log;
        EXPECT_EQ(kwtest::runTask(determineAlias(envs)), c.expectedAlias) << c.name;
        // The alias 8.4 is the result of three different cases, so the log line is what tells them
        // apart.
        EXPECT_TRUE(log.lines().contains(c.expectedLine)) << c.name << "\n" << log.lines().join('\n').toStdString();
    }
}

// Failing to find a package must not clear what is already known: the alias set here survives the
// run.
TEST(PhpEnvironmentsAlias, AnAbsentPackageLeavesAnEarlierAliasAlone)
{
    FakePhpMachine machine;
    PhpEnvironments* envs = machine.container->phpEnvs.get();
    envs->setBrewPhpAlias(QStringLiteral("8.2"));
    EXPECT_EQ(kwtest::runTask(determineAlias(envs)), QStringLiteral("8.2"));
}

TEST(PhpEnvironments, CurrentVersionComesFromThePackageElseFromTheLinkedPhpConfig)
{
    FakePhpMachine machine;
    PhpEnvironments* envs = machine.container->phpEnvs.get();
    // The linked php-config in the bin folder is the source used while no package is held; 8.2.7
    // is shortened to 8.2.
    machine.answerCommand(machine.bin() + QStringLiteral("/php-config"), {QStringLiteral("--version")},
                          QStringLiteral("8.2.7"));
    EXPECT_EQ(envs->currentVersion(), QStringLiteral("8.2"));
    envs->setHomebrewPackage(package(QStringLiteral("8.4.6")));
    // The package now wins, although php-config would still answer 8.2.7.
    EXPECT_EQ(envs->currentVersion(), QStringLiteral("8.4"));

    FakePhpMachine nothingLinked;
    EXPECT_EQ(nothingLinked.container->phpEnvs->currentVersion(), std::nullopt);
}

// Goes from no installation, to a lone pre-release, to a mix. A pre-release is accepted when there
// is nothing else, but the released 8.3 is preferred over the newer 8.5 and 8.6 development
// builds.
TEST(PhpEnvironments, FallbackPrefersAReleasedInstallation)
{
    FakePhpMachine machine;
    Container* c = machine.container.get();
    PhpEnvironments* envs = c->phpEnvs.get();
    EXPECT_EQ(envs->fallbackVersion(), std::nullopt);

    envs->setCachedPhpInstallations({{QStringLiteral("8.5"), installation(c, QStringLiteral("8.5"), "8.5.0-dev")}});
    EXPECT_EQ(envs->fallbackVersion(), QStringLiteral("8.5"));

    envs->setCachedPhpInstallations({{QStringLiteral("8.5"), installation(c, QStringLiteral("8.5"), "8.5.0-dev")},
                                     {QStringLiteral("8.6"), installation(c, QStringLiteral("8.6"), "8.6.0-dev")},
                                     {QStringLiteral("8.3"), installation(c, QStringLiteral("8.3"), "8.3.1")}});
    EXPECT_EQ(envs->fallbackVersion(), QStringLiteral("8.3"));
}

// The constraint is split at each bar and the alternatives are matched one by one, with their
// results appended in that order. Within one alternative the order of the available list is kept.
TEST(PhpEnvironments, ValidVersionsMatchEachAlternativeInTurn)
{
    FakePhpMachine machine;
    PhpEnvironments* envs = machine.container->phpEnvs.get();
    envs->setAvailablePhpVersions({QStringLiteral("8.3"), QStringLiteral("8.2"), QStringLiteral("7.4")});

    const auto texts = [&](const QString& constraint) {
        QStringList result;
        for (const VersionNumber& v : envs->validVersions(constraint))
            result.append(v.text());
        return result;
    };
    // The first alternative gives 7.4 and the second gives 8.3 and 8.2, so the result is not
    // sorted by version as a whole.
    EXPECT_EQ(texts(QStringLiteral("^7.4 | ^8.0")), QStringList({"7.4", "8.3", "8.2"}));
    // Results are not merged: 8.3 satisfies both alternatives and appears twice.
    EXPECT_EQ(texts(QStringLiteral(">=8.2|^8.3")), QStringList({"8.3", "8.2", "8.3"}));
    // Nothing stands between the bars, and such empty alternatives match no version instead of
    // matching all.
    EXPECT_EQ(texts(QStringLiteral("|||")), QStringList());
    EXPECT_EQ(texts(QStringLiteral("^9.0")), QStringList());
}

// Validation compares the active installation with the requested version and stores the version
// only on a match. The order of the steps matters: the failures run first, so the check for an
// empty statistic covers all of them.
TEST(PhpEnvironments, ValidatingASwitchRemembersOnlyAMatchingVersion)
{
    FakePhpMachine machine;
    Container* c = machine.container.get();
    PhpEnvironments* envs = c->phpEnvs.get();
    const QString key = Stats::key(InternalStats::lastGlobalPhpVersion);

    {
        InfoLog log;
        EXPECT_FALSE(envs->validateSwitch(QStringLiteral("8.2")));
        EXPECT_TRUE(log.lines().contains(QStringLiteral("It appears as if no PHP installation is currently active.")));
    }
    // An installation exists this time, but it has no version and is in its error state, which
    // also fails validation.
    envs->setCurrentInstall(active(c, std::nullopt));
    EXPECT_FALSE(envs->validateSwitch(QStringLiteral("8.2")));

    envs->setCurrentInstall(active(c, VersionNumber(8, 2, 10)));
    EXPECT_FALSE(envs->validateSwitch(QStringLiteral("8.3")));
    // Holds only if nothing was stored under this key before the test and none of the three failed
    // validations wrote to it.
    EXPECT_EQ(Stats::string(key), std::nullopt);

    InfoLog log;
    // The patch number plays no part in the match: the active 8.2.10 satisfies a request for 8.2,
    // and 8.2 is what gets stored.
    EXPECT_TRUE(envs->validateSwitch(QStringLiteral("8.2")));
    EXPECT_EQ(Stats::string(key), QStringLiteral("8.2"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Switching to version 8.2 seems to have succeeded. Validation passed.")));
}

TEST(PhpEnvironments, ConfigFileLookupPrefersTheFileListedLast)
{
    FakePhpMachine machine;
    Container* c = machine.container.get();
    PhpEnvironments* envs = c->phpEnvs.get();
    // With no active installation there are no files to search, and the lookup answers null
    // instead of failing.
    EXPECT_EQ(envs->getConfigFile(QStringLiteral("memory_limit")), nullptr);

    const QString etc = QStringLiteral("/opt/homebrew/etc/php/8.3");
    // The files are listed with the main php.ini first and the conf.d files after it. memory_limit
    // is in the first two, so the lookup must return limits.ini, where the later value stands.
    envs->setCurrentInstall(active(
        c, VersionNumber(8, 3, 1),
        {{etc + QStringLiteral("/php.ini"), QStringLiteral("[PHP]\nmemory_limit = 128M\nerror_log = /tmp/log\n")},
         {etc + QStringLiteral("/conf.d/limits.ini"), QStringLiteral("memory_limit = 1G\n")},
         {etc + QStringLiteral("/conf.d/ext-xdebug.ini"), QStringLiteral("zend_extension=\"xdebug.so\"\n")}}));
    ASSERT_NE(envs->getConfigFile(QStringLiteral("memory_limit")), nullptr);
    EXPECT_EQ(envs->getConfigFile(QStringLiteral("memory_limit"))->filePath, etc + QStringLiteral("/conf.d/limits.ini"));
    // Set in the first file alone, so the search has to go on past the later files that lack it.
    EXPECT_EQ(envs->getConfigFile(QStringLiteral("error_log"))->filePath, etc + QStringLiteral("/php.ini"));
    // Loading the extension is not the same as setting one of its options: none of the files
    // defines this key.
    EXPECT_EQ(envs->getConfigFile(QStringLiteral("xdebug.mode")), nullptr);
}

namespace {
// Deriving from QObject lets Qt notice its destruction, which the weak delegate check at the end
// of the next test depends on.
class RecordingDelegate : public QObject, public PhpSwitcherDelegate
{
public:
    void switcherDidCompleteSwitch(const QString& version) override { versions.append(version); }
    QStringList versions;
};
} // namespace

TEST(PhpEnvironments, AssignmentsCallTheirCallbacksEveryTimeAndTheDelegateIsWeak)
{
    FakePhpMachine machine;
    PhpEnvironments* envs = machine.container->phpEnvs.get();
    int busy = 0;
    int installs = 0;
    // Connected without a receiver object, so the lambdas run directly during the emit and the
    // counts are correct without an event loop.
    QObject::connect(envs, &PhpEnvironments::busyChanged, [&] { ++busy; });
    QObject::connect(envs, &PhpEnvironments::installationChanged, [&] { ++installs; });
    envs->setBusy(true);
    // Assigns the value it already has and must still notify, which is why two calls are expected
    // below.
    envs->setBusy(true);
    EXPECT_TRUE(envs->isBusy());
    // Setting null where no installation was set counts as an assignment too.
    envs->setCurrentInstall(nullptr);
    EXPECT_EQ(busy, 2);
    EXPECT_EQ(installs, 1);

    auto delegate = std::make_unique<RecordingDelegate>();
    envs->setDelegate(delegate.get());
    // Asserted because the next line calls through this pointer.
    ASSERT_EQ(envs->delegate(), delegate.get());
    envs->delegate()->switcherDidCompleteSwitch(QStringLiteral("8.3"));
    EXPECT_EQ(delegate->versions, QStringList({"8.3"}));
    // Destroys the delegate without unregistering it; the environments object must then answer
    // null, not a dangling pointer.
    delegate.reset();
    EXPECT_EQ(envs->delegate(), nullptr);
}
