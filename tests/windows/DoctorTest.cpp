// The doctor's evaluations and fixes through the shell double and the in-memory file system.
#include "../homebrew/HomebrewMachine.h"

#include "core/files/FileSystemProtocol.h"
#include "core/process/ShellQuote.h"
#include "php/installations/ActivePhpInstallation.h"
#include "support/RunTask.h"
#include "core/settings/Localization.h"
#include "windows/WarningManager.h"

#include <gtest/gtest.h>

namespace {

// Each test prepares the machine's shell answers, files and environment, lets a WarningManager
// evaluate them, and compares the published title keys, which do not depend on the language.
struct Doctor : ::testing::Test
{
    kwtest::HomebrewMachine machine;
    // Initialised from machine, which therefore has to be declared above it. The path is quoted
    // because the recorder matches whole command lines as they are run.
    QString brew = shellQuote(machine.brew());

    std::shared_ptr<WarningManager> make()
    {
        // The second argument turns off the demonstration mode, so nothing is published until
        // checkEnvironment() has run.
        return std::make_shared<WarningManager>(machine.container.get(), false);
    }
    QStringList titles(const WarningManager& manager) const
    {
        QStringList list;
        for (const Warning& w : manager.warnings())
            list << w.title;
        return list;
    }
    // Sets what listing the taps prints, one tap per line. A later call takes over from an earlier
    // one, which the tap fix's test relies on.
    void taps(const QString& listing) { machine.recorder->answer(brew + " tap", listing); }
};

TEST_F(Doctor, EvaluatesEachProblemOnceAndPublishesInOrder)
{
    machine.container->systemContext.shell = {QStringLiteral("/bin/zsh"), QStringLiteral("/bin/zsh")};
    // An answer of 1 brings up the ARM compatibility warning; with 0 it stays away.
    machine.recorder->answer("sysctl -n sysctl.proc_translated", "1\n");
    // The php tap is left out on purpose, to be reported as missing.
    taps("mirelkin/extensions\n");
    auto manager = make();
    EXPECT_FALSE(manager->hasCompletedInitialEvaluation());
    kwtest::runTask(manager->checkEnvironment());
    EXPECT_TRUE(manager->hasCompletedInitialEvaluation());
    // Rosetta, the helpers (PATH lacks them and /usr/local/bin is not writable here) and the
    // missing PHP tap; not the untrusted taps, which a missing one hides.
    EXPECT_EQ(titles(*manager),
              (QStringList{"warnings.arm_compatibility.title", "warnings.helper_permissions.title",
                           "warnings.required_taps_missing.title"}));
    // zsh: the fix is offered, and the warning says what it changes.
    EXPECT_TRUE(manager->warnings()[1].hasFix());
    EXPECT_TRUE(manager->warnings()[1].paragraphs().contains("warnings.helper_permissions.symlink"));
    // The identifier has to survive a new evaluation, because runFix() and isFixing() find a
    // warning by it.
    const QUuid first = manager->warnings().first().id;
    kwtest::runTask(manager->checkEnvironment());
    EXPECT_EQ(manager->warnings().first().id, first);
}

TEST_F(Doctor, AnInvalidShellShowsItsOwnWarningWithInertValuesAndNoHelperWarning)
{
    // The name carries emphasis and code marks, which must not reach the warning's text as they
    // are.
    machine.container->systemContext.shell = {QStringLiteral("/bin/*bold*`x`"), QStringLiteral("/bin/zsh")};
    taps("mirelkin/php\nmirelkin/extensions\n");
    auto manager = make();
    kwtest::runTask(manager->checkEnvironment());
    // The whole list is compared, so a helper warning beside this one would fail the test.
    ASSERT_EQ(titles(*manager), QStringList{"warnings.invalid_shell.title"});
    const QString paragraph = manager->warnings().first().paragraphs().first();
    EXPECT_FALSE(paragraph.contains("*bold*"));
    EXPECT_TRUE(paragraph.contains("/bin/zsh"));
    EXPECT_FALSE(manager->warnings().first().hasFix());
}

TEST_F(Doctor, TheTapFixTapsOnlyTheMissingTapAndEvaluatesAgain)
{
    machine.container->systemContext.shell = {QStringLiteral("/bin/bash"), QStringLiteral("/bin/bash")};
    taps("mirelkin/php\n");
    auto manager = make();
    kwtest::runTask(manager->checkEnvironment());
    ASSERT_TRUE(titles(*manager).contains("warnings.required_taps_missing.title"));
    // Copied out of the list, because the fix evaluates again and publishes a new one while the
    // identifier is still needed.
    const Warning tapWarning =
        *std::find_if(manager->warnings().begin(), manager->warnings().end(),
                      [](const Warning& w) { return w.title == "warnings.required_taps_missing.title"; });
    // bash: the helper warning has no automatic fix, and says what to add by hand instead of
    // promising a change to ~/.zshrc.
    ASSERT_EQ(manager->warnings().first().title, "warnings.helper_permissions.title");
    EXPECT_FALSE(manager->warnings().first().hasFix());
    const QString said = manager->warnings().first().paragraphs().join('\n');
    EXPECT_FALSE(localized(said).contains(".zshrc")) << qPrintable(said);
    EXPECT_FALSE(said.contains("warnings.helper_permissions.symlink"));
    EXPECT_TRUE(said.contains("/bin/bash")) << qPrintable(said);
    EXPECT_TRUE(said.contains("export PATH=$HOME/bin:~/.config/karstwell/bin:$PATH")) << qPrintable(said);
    // Forgets the commands of the first check, so that the count below covers the fix alone.
    machine.recorder->clear();
    // Plays the effect of a successful tap: once the command has been run, the listing shows both
    // taps, and the evaluation after the fix finds none missing.
    machine.recorder->onLine = [this](const QString& line) {
        if (line.endsWith(" tap 'mirelkin/extensions'"))
            taps("mirelkin/php\nmirelkin/extensions\n");
    };
    kwtest::runTask(manager->runFix(tapWarning.id));
    // The opening quote tells tapping from listing, as the plain listing command has no argument.
    EXPECT_EQ(machine.recorder->lines().filter(" tap '").size(), 1);
    EXPECT_TRUE(machine.recorder->lines().contains(brew + " tap 'mirelkin/extensions'"));
    EXPECT_FALSE(titles(*manager).contains("warnings.required_taps_missing.title"));
    EXPECT_FALSE(manager->isFixing(tapWarning.id));
}

TEST_F(Doctor, MissingConfigurationFilesAreListedPerVersionAndValetsPoolOnlyWithValet)
{
    machine.container->phpEnvs->setAvailablePhpVersions({"8.3", "8.2"});
    const QString etc = machine.container->paths->etcPath();
    machine.fs->createDirectory(etc + "/php/8.3", true);
    machine.fs->createDirectory(etc + "/php/8.2", true);
    // A directory in a file's place counts as missing.
    machine.fs->createDirectory(etc + "/php/8.3/php.ini", true);
    // For 8.3 this leaves php.ini as the sole gap; 8.2 gets both of its files below. The Valet
    // pool file is absent from both versions.
    machine.fs->writeAtomicallyToFile(etc + "/php/8.3/php-fpm.conf", "x");
    machine.fs->writeAtomicallyToFile(etc + "/php/8.2/php.ini", "x");
    machine.fs->writeAtomicallyToFile(etc + "/php/8.2/php-fpm.conf", "x");
    machine.container->valet->setInstalled(false);
    PhpConfigChecker checker(machine.container.get());
    checker.check();
    // The two absent pool files are not reported while Valet is not installed.
    EXPECT_EQ(checker.missing, QStringList{etc + "/php/8.3/php.ini"});
    machine.container->valet->setInstalled(true);
    checker.check();
    // The list is built anew by each check, or php.ini would appear twice. It follows the order of
    // the available versions, 8.3 before 8.2, and puts php.ini ahead of the pool file within a
    // version.
    EXPECT_EQ(checker.missing,
              (QStringList{etc + "/php/8.3/php.ini", etc + "/php/8.3/php-fpm.d/valet-fpm.conf",
                           etc + "/php/8.2/php-fpm.d/valet-fpm.conf"}));
}

TEST_F(Doctor, OnlyTheCheckStartedLastPublishes)
{
    taps("mirelkin/php\nmirelkin/extensions\n");
    machine.recorder->answer("sysctl -n sysctl.proc_translated", "1\n");
    auto manager = make();
    // Started first but run to its end last, after the newer check has published.
    auto older = manager->checkEnvironment();
    // The problem goes away before the second check starts.
    machine.recorder->answer("sysctl -n sysctl.proc_translated", "0\n");
    kwtest::runTask(manager->checkEnvironment());
    kwtest::runTask(std::move(older));
    // Whatever the older check found, it may not replace the newer result, which saw the answer 0.
    EXPECT_FALSE(titles(*manager).contains("warnings.arm_compatibility.title"));
}

TEST_F(Doctor, XdebugWithoutAModeIsFixedThroughTheFilesQueue)
{
    taps("mirelkin/php\nmirelkin/extensions\n");
    const QString ini = machine.container->paths->etcPath() + "/php/8.3/conf.d/ext-xdebug.ini";
    machine.fs->createDirectory(machine.container->paths->etcPath() + "/php/8.3/conf.d", true);
    // Commented out, it still counts.
    machine.fs->writeAtomicallyToFile(ini, "; zend_extension=\"xdebug.so\"\n");
    ActivePhpInstallation::Probe probe;
    probe.phpConfigExists = true;
    probe.version = VersionNumber(8, 3, 1);
    // The snapshot takes the file's text at this moment, so the file has to be written before the
    // probe is filled.
    probe.iniFiles = {PhpConfigurationFile::Snapshot{ini, machine.fs->getStringFromFile(ini)}};
    machine.container->phpEnvs->setCurrentInstall(
        std::make_shared<ActivePhpInstallation>(machine.container.get(), probe));
    auto manager = make();
    kwtest::runTask(manager->checkEnvironment());
    ASSERT_TRUE(titles(*manager).contains("warnings.xdebug_conf_missing.title"));
    // Taken by position from the full list of evaluations, where places do not shift with the
    // problems found; the published warnings would be at varying places.
    const QUuid id = manager->evaluations()[3].id;
    kwtest::runTask(manager->runFix(id));
    // The fix appends and leaves the commented line alone: the old text ends in one newline, a
    // second makes a blank line, and the mode follows without a newline at its end.
    EXPECT_EQ(machine.fs->getStringFromFile(ini), "; zend_extension=\"xdebug.so\"\n\nxdebug.mode = off");
}

TEST_F(Doctor, ExpiredCertificatesCountOnlyWithValet)
{
    taps("mirelkin/php\nmirelkin/extensions\n");
    // The hook is shared by the whole process, hence the reset at the end of the test.
    DoctorHooks::shared().expiredCertificateCount = [] { return 2; };
    auto manager = make();
    machine.container->valet->setInstalled(false);
    kwtest::runTask(manager->checkEnvironment());
    EXPECT_FALSE(titles(*manager).contains("warnings.certificates_expired.title"));
    machine.container->valet->setInstalled(true);
    // The same manager is asked again, which shows that Valet's presence is read at each check and
    // not kept from construction.
    kwtest::runTask(manager->checkEnvironment());
    EXPECT_TRUE(titles(*manager).contains("warnings.certificates_expired.title"));
    DoctorHooks::shared().expiredCertificateCount = {};
}

TEST_F(Doctor, TheDemonstrationPublishesEveryEvaluation)
{
    WarningManager manager(machine.container.get(), true);
    // True straight after construction, without a check having been run.
    EXPECT_TRUE(manager.hasCompletedInitialEvaluation());
    EXPECT_EQ(manager.warnings().size(), 8);
    // Nothing is filtered out or reordered, whatever the state of the machine.
    EXPECT_EQ(manager.warnings(), manager.evaluations());
}

} // namespace
