/*
 * Checks the Homebrew health checks and service detection on a simulated machine. The tests give
 * the machine's recorder a fixed answer for an exact command line, run the task to its end, and
 * then compare its result with the captured log and the recorded commands. Detection and version
 * lookups are reached through the container that the diagnostics share, so they see the same
 * answers and file system. An answer has to be in place before the call that asks for it, and a
 * later answer for the same line stands for a changed machine.
 */
#include "core/Log.h"
#include "homebrew/AutoDetectableServices.h"
#include "homebrew/Brew.h"
#include "homebrew/BrewDiagnostics.h"
#include "HomebrewMachine.h"
#include "support/PhpFixtures.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace {

// The single quotes belong to the value: answers are looked up by the whole shell line, in which
// the path is quoted.
const QString brew = "'/opt/homebrew/bin/brew'";

struct DiagnosticsTest : ::testing::Test
{
    // The machine is declared first because the pointer and the diagnostics below are initialised
    // from its container, and members are built in this order and destroyed in reverse.
    kwtest::HomebrewMachine machine;
    Container* c = machine.container.get();
    BrewDiagnostics diagnostics{machine.container.get()};
    // The log is shared by the whole process, so its level is read before SetUp raises it and is
    // put back in TearDown.
    Log::Verbosity previous = Log::shared().verbosity();

    void SetUp() override { Log::shared().setVerbosity(Log::Verbosity::info); }
    void TearDown() override { Log::shared().setVerbosity(previous); }

    // Uses a new object for each question, because one object keeps its first answer and would not
    // look at the next help text.
    bool supportsTrust(const QString& out, const QString& err = {})
    {
        BrewDiagnostics fresh(c);
        machine.recorder->answer(brew + " help trust", out, err);
        return kwtest::runTask(fresh.checkTapTrustSupport());
    }
};

} // namespace

TEST_F(DiagnosticsTest, TapTrustSupportIsReadFromTheHelpTextOnce)
{
    EXPECT_TRUE(supportsTrust("Usage: brew trust [options] tap"));
    EXPECT_TRUE(supportsTrust("", "Trust non-official tap code"));
    EXPECT_TRUE(supportsTrust("  --tap   Trust a tap"));
    // This error also contains the word "trust", so finding the word alone cannot count as
    // support.
    EXPECT_FALSE(supportsTrust("", "Error: Unknown command: trust"));

    machine.recorder->answer(brew + " help trust", "Usage: brew trust");
    Log::Capture log;
    EXPECT_TRUE(kwtest::runTask(diagnostics.checkTapTrustSupport()));
    // Emptying the recorder between the two calls lets the empty list below prove that the second
    // answer came from memory. The log count of one shows the same for the message.
    machine.recorder->clear();
    EXPECT_TRUE(kwtest::runTask(diagnostics.checkTapTrustSupport()));
    EXPECT_TRUE(machine.recorder->lines().isEmpty());
    EXPECT_EQ(log.lines().filter("supports `brew trust`").size(), 1);
}

TEST_F(DiagnosticsTest, RequiredTapsMissingAndUntrusted)
{
    machine.recorder->answer(brew + " help trust", "Usage: brew trust");
    // Of the required taps, mirelkin/php is installed but absent from the trust list, so it is
    // untrusted. mirelkin/extensions is not installed at all, so it counts as missing and not as
    // untrusted as well.
    machine.recorder->answer(brew + " tap", "mirelkin/php\nhomebrew/services\n");
    // The heading, the indentation and the blank line must all be dropped, leaving one tap name.
    machine.recorder->answer(brew + " trust --tap", "Trusted taps:\n  homebrew/services\n\n");
    Log::Capture log;
    kwtest::runTask(diagnostics.checkRequiredTaps());
    EXPECT_EQ(diagnostics.trustedTaps(), QStringList({"homebrew/services"}));
    EXPECT_EQ(kwtest::runTask(diagnostics.untrustedRequiredTaps()), QStringList({"mirelkin/php"}));
    EXPECT_EQ(diagnostics.missingRequiredTaps(), QStringList({"mirelkin/extensions"}));
    EXPECT_TRUE(log.contains("`mirelkin/php` is installed, but not trusted. It will be noted in warnings."));
    EXPECT_TRUE(log.contains("`mirelkin/extensions` does not appear to be installed, will be noted in warnings."));

    // Trusting is the user's explicit step, and only for the required taps.
    machine.recorder->answer(brew + " trust --tap 'mirelkin/php'", "");
    // A tap that is not required is refused before a command is built, which the search for "evil"
    // below confirms.
    EXPECT_FALSE(kwtest::runTask(diagnostics.trustTap("evil/tap")));
    machine.recorder->answer(brew + " trust --tap", "mirelkin/php\n");
    EXPECT_TRUE(kwtest::runTask(diagnostics.trustTap("mirelkin/php")));
    EXPECT_TRUE(machine.recorder->lines().contains(brew + " trust --tap 'mirelkin/php'"));
    EXPECT_FALSE(machine.recorder->lines().join('\n').contains("evil"));

    // With support preset to false, an installed required tap is not reported as untrusted, since
    // such a Homebrew has no trust list to be missing from.
    BrewDiagnostics noTrust(c);
    noTrust.cachedSupportsTapTrust = false;
    noTrust.setInstalledTaps({"mirelkin/php"});
    EXPECT_TRUE(kwtest::runTask(noTrust.untrustedRequiredTaps()).isEmpty());
}

TEST_F(DiagnosticsTest, InstallationChannel)
{
    // A cask install needs both signs: the tap alone gives false, the tap with the Caskroom folder
    // gives true, and the folder alone gives false again.
    diagnostics.setInstalledTaps({"orlundt/cask"});
    EXPECT_FALSE(diagnostics.installedThroughCask());
    machine.fs->createIntermediateDirectories(c->paths->caskroomPath());
    EXPECT_TRUE(diagnostics.installedThroughCask());
    diagnostics.setInstalledTaps({});
    EXPECT_FALSE(diagnostics.installedThroughCask());
    Log::Capture log;
    diagnostics.logInstallationChannel();
    EXPECT_EQ(log.lines(), QStringList({"[BREW] The app has been installed directly (optimal).",
                                        "[BREW] The app will be using the `nginx` formula."}));
}

TEST_F(DiagnosticsTest, WrongPhpLinksAreRemoved)
{
    const QString opt = "/opt/homebrew/opt/";
    machine.fs->createSymlink(opt + "php@8.3", "../Cellar/php/8.3.12");
    machine.fs->createSymlink(opt + "php@8.2", "../Cellar/php@8.2/8.2.20");
    machine.fs->createSymlink(opt + "php@8.1", "../Cellar/php/8.4.1");
    // The text 8.40 starts with 8.4 but is another minor version, so a plain prefix comparison
    // would wrongly keep this link.
    machine.fs->createSymlink(opt + "php@8.4", "../Cellar/php@8.40/8.40.1");
    machine.fs->createSymlink(opt + "php@8.3.1", "../Cellar/php/8.4.1");
    // Only "php@" and a version of two numbers is a versioned link.
    for (const char* other : {"php@81", "php@.1", "php@8.", "php@8.1a", "xphp@8.1"})
        machine.fs->createSymlink(opt + other, "../Cellar/php/8.4.1");
    // A real folder in place of a link cannot be read as a link, so it is logged and left alone.
    machine.fs->createIntermediateDirectories(opt + "php@7.4");
    Log::Capture log;
    kwtest::runTask(diagnostics.checkPhpSymlinks());
    // The test creates no link targets, so isSymlink is asked too: a dangling link still counts as
    // kept.
    for (const char* kept : {"php@8.3", "php@8.2", "php@8.3.1", "php@7.4", "php@81", "php@.1", "php@8.", "php@8.1a", "xphp@8.1"})
        EXPECT_TRUE(machine.fs->anyExists(opt + kept) || machine.fs->isSymlink(opt + kept)) << kept;
    for (const char* removed : {"php@8.1", "php@8.4"})
        EXPECT_FALSE(machine.fs->isSymlink(opt + removed)) << removed;
    EXPECT_TRUE(log.contains("Symlink for php@8.1 is incorrect. Removing..."));
    EXPECT_TRUE(log.contains("Incorrect symlink for php@8.4 has been successfully removed."));
    EXPECT_TRUE(log.contains("Could not read symlink at: /opt/homebrew/opt/php@7.4! Symlink check skipped."));
}

TEST_F(DiagnosticsTest, FpmCheckNeedsALinkedPhp)
{
    Log::Capture log;
    kwtest::runTask(diagnostics.checkPhpFpmIssues());
    EXPECT_EQ(log.lines(), QStringList({"Checking for PHP-FPM issues with Valet...",
                                        "Will skip check for issues if no PHP version is linked."}));
}

TEST_F(DiagnosticsTest, ServicesJsonTest)
{
    // The result is true when decoding fails, so an empty but valid JSON array gives false.
    machine.recorder->answer("sudo -n " + brew + " services info 'dnsmasq' --json", "[]");
    EXPECT_FALSE(kwtest::runTask(diagnostics.failsToDecodeServicesInfo("dnsmasq")));
    machine.recorder->answer("sudo -n " + brew + " services info 'dnsmasq' --json", "Error: sudo: a password is required");
    EXPECT_TRUE(kwtest::runTask(diagnostics.failsToDecodeServicesInfo("dnsmasq")));
    machine.recorder->clear();
    // A name with shell characters counts as a failure without running anything.
    EXPECT_TRUE(kwtest::runTask(diagnostics.failsToDecodeServicesInfo("dnsmasq; reboot")));
    EXPECT_TRUE(machine.recorder->lines().isEmpty());
}

TEST_F(DiagnosticsTest, DetectsTheOptionalServicesAndTheHomebrewVersion)
{
    auto& detection = AutoDetectableServices::of(c);
    machine.recorder->answer(brew + " list --formula", "mysql@8.4\npostgresql@16\nphp\nnginx\nredis-stack\nMySQL\nmailhog\n");
    kwtest::runTask(detection.detect());
    QStringList found;
    for (const auto& s : detection.foundServices)
        found << s.service;
    found.sort();
    EXPECT_EQ(found, QStringList({"mailhog", "mysql", "postgresql"}));
    // An empty list must clear the earlier finds, not add to them.
    machine.recorder->answer(brew + " list --formula", "");
    kwtest::runTask(detection.detect());
    EXPECT_TRUE(detection.foundServices.isEmpty());

    Brew& homebrew = Brew::of(c);
    Log::Capture log;
    machine.recorder->answer(brew + " --version", "Homebrew 4.4.5\nHomebrew/homebrew-core (git revision 1)\n");
    kwtest::runTask(homebrew.determineVersion());
    EXPECT_EQ(homebrew.version->text(), "4.4.5");
    machine.recorder->answer(brew + " --version", "Homebrew 3.6.21\n");
    kwtest::runTask(homebrew.determineVersion());
    EXPECT_TRUE(log.contains("The user has Homebrew 3.6.21 installed."));
    EXPECT_TRUE(log.contains("Managing PHP versions is only officially supported with Homebrew 4 or newer!"));
    // Unreadable output empties the version instead of leaving 3.6.21 in place, and does not
    // repeat the warning about old releases.
    machine.recorder->answer(brew + " --version", "command not found");
    kwtest::runTask(homebrew.determineVersion());
    EXPECT_FALSE(homebrew.version.has_value());
    EXPECT_TRUE(log.contains("The Homebrew version could not be determined."));
    EXPECT_EQ(log.lines().filter("4 or newer").size(), 1);

    EXPECT_EQ(Brew::phpVersionFormulae().size(), 13);
    EXPECT_EQ(Brew::phpVersionFormulae().value("7.4"), "mirelkin/php/php@7.4");
    EXPECT_FALSE(Brew::phpVersionFormulae().contains("8.7"));
}
