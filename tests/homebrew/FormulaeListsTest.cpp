/*
 * Checks how PHP versions, extension formulae and folder ownership are worked out from a simulated
 * Homebrew. Cached PHP installations, files in the tap and opt folders and recorded command
 * answers are put in place first, and the handlers then combine them into lists. The Homebrew
 * alias matters in several tests, since it decides which version goes by the plain name php. The
 * ownership test also replaces a static check and the privileged runner, and takes both back
 * before it ends.
 */
#include "homebrew/BrewPermissionFixer.h"
#include "support/RecordingAdministrator.h"
#include "platform/AdministratorRoad.h"
#include "homebrew/Actions.h"
#include "core/files/RealFileSystem.h"
#include "homebrew/Brew.h"
#include "homebrew/BrewPhpExtension.h"
#include "homebrew/BrewPhpFormula.h"
#include "HomebrewMachine.h"
#include "php/installations/PhpInstallation.h"
#include "support/PhpFixtures.h"
#include "support/RunTask.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Quoted as in the shell lines that the recorder compares, so the answers below match.
const QString brew = "'/opt/homebrew/bin/brew'";

struct FormulaeTest : ::testing::Test
{
    kwtest::HomebrewMachine machine;
    Container* c = machine.container.get();

    // Adds an installation to the cache from given probe texts, so no PHP has to exist. The map is
    // read, extended and set again, which lets several calls add up.
    void installPhp(const QString& version, const QString& full, QList<PhpConfigurationFile::Snapshot> ini = {})
    {
        PhpInstallation::Probe probe;
        probe.versionOutput = full;
        probe.healthOutput = "PHP " + full + " (cli)";
        probe.iniFiles = ini;
        auto cached = c->phpEnvs->cachedPhpInstallations();
        cached.insert(version, std::make_shared<PhpInstallation>(c, version, probe));
        c->phpEnvs->setCachedPhpInstallations(cached);
    }
    // Finds a row by its display name. If there is none, the test is marked as failed and an empty
    // formula is returned, because a function with a return value cannot use the fatal assertions.
    BrewPhpFormula entry(const QList<BrewPhpFormula>& list, const QString& version)
    {
        for (const auto& f : list)
            if (f.displayName == "PHP " + version)
                return f;
        ADD_FAILURE() << version.toStdString();
        return {};
    }
};

} // namespace

TEST_F(FormulaeTest, ListsEveryTableVersionNewestFirst)
{
    BrewPhpFormulaeHandler handler(c, std::make_shared<BrewFormulaeObservable>());
    // Passing false leaves out the search for upgrades, so the list comes from the table and the
    // cache without a single command.
    const auto list = kwtest::runTask(handler.getPhpVersions(false));
    ASSERT_EQ(list.size(), 13);
    EXPECT_EQ(list.first().displayName, "PHP 8.6");
    EXPECT_EQ(list.last().displayName, "PHP 5.6");
    for (const auto& f : list) {
        EXPECT_FALSE(f.installedVersion.has_value());
        // Skips the four characters of "PHP ", so "PHP 8.6" has to give 8.6.
        EXPECT_EQ(f.shortVersion(), f.displayName.mid(4));
    }
    EXPECT_TRUE(machine.recorder->lines().isEmpty());
}

TEST_F(FormulaeTest, InstalledVersionsGetTheirUpgrades)
{
    // With this alias, the outdated entry "php" and the file php.rb both belong to 8.4, while
    // other versions are looked up as php@ and their number.
    c->phpEnvs->setBrewPhpAlias("8.4");
    installPhp("8.4", "8.4.1");
    installPhp("8.2", "8.2.3");
    installPhp("8.5", "8.5.0-dev");
    machine.fs->write(c->paths->tapPath() + "/mirelkin/homebrew-php/Formula/php.rb", "", true);
    machine.fs->write(c->paths->tapPath() + "/mirelkin/homebrew-php/Formula/php@8.5.rb", "", true);
    machine.recorder->answer(brew + " update >/dev/null && " + brew + " outdated --json --formulae",
                             R"({"formulae": [
                                 {"name": "mirelkin/php/php@8.2", "installed_versions": ["8.2.3"], "current_version": "8.2.4", "pinned": false},
                                 {"name": "php", "installed_versions": ["8.4.1"], "current_version": "8.4.2", "pinned": false},
                                 {"name": "php-cs-fixer", "installed_versions": ["3"], "current_version": "4", "pinned": false}],
                                "casks": []})");
    auto observable = std::make_shared<BrewFormulaeObservable>();
    BrewPhpFormulaeHandler handler(c, observable);
    kwtest::runTask(handler.refreshPhpVersions(true));
    const auto list = observable->phpVersions();
    ASSERT_EQ(list.size(), 13);
    EXPECT_EQ(entry(list, "8.2").installedVersion, "8.2.3");
    EXPECT_EQ(entry(list, "8.2").upgradeVersion, "8.2.4");
    EXPECT_EQ(entry(list, "8.4").upgradeVersion, "8.4.2");
    EXPECT_TRUE(entry(list, "8.4").hasFormulaFile) << "the alias version looks for the plain php formula file";
    // The -dev suffix stays in the installed version but is dropped from the short one: 8.5.0-dev
    // becomes 8.5.
    const BrewPhpFormula dev = entry(list, "8.5");
    EXPECT_EQ(dev.installedVersion, "8.5.0-dev");
    EXPECT_EQ(dev.shortVersion(), "8.5");
    EXPECT_TRUE(dev.hasFormulaFile);
    EXPECT_EQ(dev.isHealthy(), true);

    // When the answer is not JSON the versions are still listed, and the 8.2.4 found earlier is
    // not carried over.
    machine.recorder->answer(brew + " update >/dev/null && " + brew + " outdated --json --formulae", "Error: no network");
    const auto without = kwtest::runTask(handler.getPhpVersions(true));
    EXPECT_FALSE(entry(without, "8.2").upgradeVersion.has_value());
}

TEST_F(FormulaeTest, ExtensionTapIsReadIntoVersions)
{
    const QString formula = c->paths->tapPath() + "/mirelkin/homebrew-extensions/Formula/";
    // Only the first quoted text of a depends_on line is the dependency, so the "x" in the
    // trailing comment is not picked up.
    machine.fs->write(formula + "xdebug@8.4.rb", "class X\n  depends_on \"mirelkin/extensions/igbinary@8.4\" => :build # \"x\"\n  depends_on \"pcre2\"\nend\n", true);
    machine.fs->write(formula + "apcu@8.4.rb", "", true);
    machine.fs->write(formula + "xdebug@8.3.rb", "", true);
    machine.fs->write(formula + "igbinary@8.4.rb", "", true);
    // A formula name needs a major and a minor version, must end in .rb and may hold no accented
    // letter. Each of these names breaks the pattern in one way or another.
    for (const char* skipped : {"xdebug@8.rb", "xdebug@8.4.rb.orig", "README.md", "xdébug@8.4.rb"})
        machine.fs->write(formula + skipped, "", true);
    // The receipt below opt is what marks the extension as installed, since the formula file alone
    // only shows that it is available.
    machine.fs->write(c->paths->optPath() + "/xdebug@8.4/INSTALL_RECEIPT.json", "{}", true);

    const auto tap = kwtest::runTask(BrewTapFormulae::from(c, "mirelkin/homebrew-extensions"));
    ASSERT_EQ(tap.keys(), QStringList({"8.3", "8.4"}));
    QStringList names;
    for (const auto& e : tap["8.4"])
        names << e.name;
    // Names come out sorted although xdebug was written first, and the indexes used below rely on
    // that order: 0 is apcu, 1 igbinary and 2 xdebug.
    EXPECT_EQ(names, QStringList({"apcu", "igbinary", "xdebug"}));
    const BrewPhpExtension xdebug = tap["8.4"][2];
    EXPECT_TRUE(xdebug.isInstalled);
    EXPECT_EQ(xdebug.dependencies, QStringList({"mirelkin/extensions/igbinary@8.4", "pcre2"}));
    // Only dependencies from the extension tap remain, cut to the bare name, so pcre2 drops out.
    EXPECT_EQ(xdebug.extensionDependencies(), QStringList({"igbinary"}));
    // The search runs backwards through the dependencies: igbinary is needed by the installed
    // xdebug, and nothing needs apcu.
    EXPECT_EQ(tap["8.4"][1].firstInstalledDependent(tap["8.4"])->name, "xdebug");
    EXPECT_FALSE(tap["8.4"][0].firstInstalledDependent(tap["8.4"]).has_value());

    EXPECT_NE(tap["8.3"][0], xdebug) << "one name for two PHP versions is two formulae";
    // The repeated xdebug counts once and the 8.3 one separately, so hashing has to agree with
    // equality on the PHP version.
    EXPECT_EQ(QSet<BrewPhpExtension>({tap["8.3"][0], xdebug, xdebug}).size(), 2);
    EXPECT_TRUE(kwtest::runTask(BrewTapFormulae::from(c, "nobody/nothing")).isEmpty());
}

TEST_F(FormulaeTest, AlternativeInstallOfAnExtension)
{
    const QString ini = "/opt/homebrew/etc/php/8.4/php.ini";
    // The ini file loads redis.so while the formula is not installed, so the extension must come
    // from elsewhere. Once the formula counts as installed, the same line is no longer an
    // alternative. PHP 8.3 has no installation here and gives false.
    installPhp("8.4", "8.4.1", {{ini, "extension=\"redis.so\"\n"}});
    BrewPhpExtension redis{"redis", "8.4"};
    EXPECT_TRUE(redis.hasAlternativeInstall());
    redis.isInstalled = true;
    EXPECT_FALSE(redis.hasAlternativeInstall());
    EXPECT_FALSE((BrewPhpExtension{"redis", "8.3"}).hasAlternativeInstall());
}

TEST_F(FormulaeTest, PermissionFixerTakesBackOnlyRootOwnedFolders)
{
    c->phpEnvs->setBrewPhpAlias("8.4");
    installPhp("8.4", "8.4.1");
    installPhp("8.2", "8.2.3");
    // Pretends that three folders belong to root, since a test cannot create such folders without
    // privileges.
    BrewPermissionFixer::setOwnerCheckForTesting([](const QString& path) {
        return path.endsWith("php@8.2/sbin") || path.endsWith("opt/php/bin") || path.endsWith("opt/php/sbin");
    });
    BrewPermissionFixer fixer(c);
    kwtest::runTask(fixer.determineBrokenFormulae());
    using E = BrewPermissionFixer::DueOwnershipFormula;
    // Version 8.4 is listed under the alias name php, and its two folders are separate entries.
    // The bin folder of 8.2 is not root's and stays out.
    EXPECT_EQ(fixer.broken, QList<E>({{"php@8.2", "/opt/homebrew/opt/php@8.2/sbin"}, {"php", "/opt/homebrew/opt/php/bin"},
                                      {"php", "/opt/homebrew/opt/php/sbin"}}));
    const QString owner = QStringLiteral("'%1:%2'").arg(::getuid()).arg(*platform::ownerGroup(::getuid()));
    // The service is stopped first, and && keeps the ownership change from running if that fails.
    // The owner is the current user's id and group.
    EXPECT_EQ(fixer.fixCommand(fixer.broken[0]),
              brew + " services stop 'php@8.2' && '" + platform::ownershipHelper() + "' --owner " + owner +
                  " --within '/opt/homebrew/Cellar' '/opt/homebrew/opt/php@8.2/sbin'");
    // Each of the three entries holds one && between its two commands, and two more join the
    // entries: 3 + 2 = 5.
    EXPECT_EQ(fixer.recoverOwnership().count(" && "), 5);

    // The in-memory disk of a test configuration is never repaired.
    auto runner = std::make_shared<kwtest::RecordingAdministrator>();
    runner->onThisComputer = false; // the described machine's paths
    c->privilegedCommandRunner = runner;
    kwtest::runTask(fixer.fixPermissions());
    // The list is emptied although the replaced check would still report these folders, and the
    // runner has received no line.
    EXPECT_TRUE(fixer.broken.isEmpty());
    EXPECT_TRUE(runner->lines.isEmpty());
    c->privilegedCommandRunner = nullptr;
    // The check is static and would outlast this test, so it is removed before the real disk is
    // asked below.
    BrewPermissionFixer::setOwnerCheckForTesting(nullptr);

    // On the disk a folder that does not exist is not owned by root.
    QTemporaryDir dir;
    EXPECT_FALSE(BrewPermissionFixer::isOwnedByRoot(dir.filePath("missing")));
}
