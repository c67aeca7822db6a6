/*
 * Checks the exact text of the shell lines that install PHP, Composer and Valet, the filter that
 * picks which lines are kept, and the detection of a leftover sudoers file.
 */
#include "homebrew/ConditionalCommand.h"
#include "homebrew/OnboardingCommands.h"
#include "core/testing/TestableFileSystem.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// b is included twice and stays twice: the lines are filtered, not made unique.
TEST(ConditionalCommand, KeepsTheIncludedLinesInOrder)
{
    EXPECT_EQ(ConditionalCommand::includedCommands({{"a", false}, {"b", true}, {"c", false}, {"b", true}, {"d", false}}),
              QStringList({"b", "b"}));
    EXPECT_TRUE(ConditionalCommand::includedCommands({}).isEmpty());
}

// Without the quotes the shell would split the brew path at its space. The && lets composer be
// installed only after the PHP install has succeeded.
TEST(OnboardingCommands, InstallLinesQuoteEveryPath)
{
    EXPECT_EQ(OnboardingCommands::installPhpAndComposer("/opt/home brew/bin/brew"),
              "'/opt/home brew/bin/brew' install mirelkin/php/php && '/opt/home brew/bin/brew' install composer");
    // Valet's own install runs as root afterwards, not in the user's shell.
    EXPECT_EQ(OnboardingCommands::installValet("/usr/local/bin/composer", "/opt/homebrew/bin/brew"),
              QStringList({"'/usr/local/bin/composer' global require laravel/valet",
                           "'/opt/homebrew/bin/brew' install dnsmasq nginx"}));
}

// A single quote cannot stand inside a single-quoted text, so each one closes the text, adds \'
// and opens it again. The exports come first so that both valet commands inherit them, and the &&
// chain stops at the first failure.
TEST(OnboardingCommands, ValetsRootScriptRunsExactlyItsCommandsWithTheUsersEnvironmentQuoted)
{
    EXPECT_EQ(OnboardingCommands::valetAsAdministrator("/Users/o'neil/.composer/vendor/bin/valet", {"install", "trust"},
                                                       "/Users/o'neil", "/opt/homebrew/bin"),
              "export HOME='/Users/o'\\''neil' && "
              "export PATH='/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin' && "
              "'/Users/o'\\''neil/.composer/vendor/bin/valet' install && "
              "'/Users/o'\\''neil/.composer/vendor/bin/valet' trust");
    EXPECT_TRUE(OnboardingCommands::removeTemporarySudoers().contains("'/etc/sudoers.d/karstwell-valet-onboarding'"));
}

// The file system starts without files, and the staged file alone is enough to be reported.
TEST(OnboardingCommands, ALeftoverFragmentIsNoticed)
{
    TestableFileSystem fs(FakeFiles{}, QStringLiteral("/Users/jane"));
    EXPECT_FALSE(OnboardingCommands::hasLeftoverSudoers(fs));
    fs.write(OnboardingCommands::stagedSudoersFile, "x", true);
    EXPECT_TRUE(OnboardingCommands::hasLeftoverSudoers(fs));
}
