#include "homebrew/ConditionalCommand.h"
#include "homebrew/OnboardingCommands.h"
#include "core/testing/TestableFileSystem.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ConditionalCommand, KeepsTheIncludedLinesInOrder)
{
    EXPECT_EQ(ConditionalCommand::includedCommands({{"a", false}, {"b", true}, {"c", false}, {"b", true}, {"d", false}}),
              QStringList({"b", "b"}));
    EXPECT_TRUE(ConditionalCommand::includedCommands({}).isEmpty());
}

TEST(OnboardingCommands, InstallLinesQuoteEveryPath)
{
    EXPECT_EQ(OnboardingCommands::installPhpAndComposer("/opt/home brew/bin/brew"),
              "'/opt/home brew/bin/brew' install mirelkin/php/php && '/opt/home brew/bin/brew' install composer");
    EXPECT_EQ(OnboardingCommands::installValet("/usr/local/bin/composer", "/opt/homebrew/bin/brew",
                                               "/Users/o'neil/.composer/vendor/bin/valet"),
              QStringList({"'/usr/local/bin/composer' global require laravel/valet",
                           "'/opt/homebrew/bin/brew' install dnsmasq nginx",
                           "'/Users/o'\\''neil/.composer/vendor/bin/valet' install"}));
}

TEST(OnboardingCommands, SudoersFragmentNamesTheUserAndIsStagedInPlace)
{
    const QString valet = "/Users/jane/.composer/vendor/bin/valet";
    EXPECT_EQ(OnboardingCommands::temporarySudoersLines(valet, "jane"),
              QStringList({"Cmnd_Alias VALET_KARSTWELL = " + valet + " install, " + valet + " trust",
                           "jane ALL=(root) NOPASSWD: VALET_KARSTWELL"}));
    const QString script = OnboardingCommands::temporarySudoers(valet, "jane");
    EXPECT_FALSE(script.contains("SETENV"));
    EXPECT_FALSE(script.contains("/tmp/"));
    EXPECT_FALSE(script.contains("%admin"));
    EXPECT_EQ(script.count(" && "), 5);
    EXPECT_TRUE(script.endsWith("mv -f '/etc/sudoers.d/.karstwell-valet-onboarding.tmp' "
                                "'/etc/sudoers.d/karstwell-valet-onboarding'"));
    EXPECT_TRUE(OnboardingCommands::removeTemporarySudoers().contains("'/etc/sudoers.d/karstwell-valet-onboarding'"));
}

TEST(OnboardingCommands, SudoersFragmentRefusesPathsAndUsersThatChangeTheRule)
{
    for (const char* path : {"relative/valet", "/Users/jane/my valet", "/Users/j'ane/valet", "/a,b/valet",
                             "/a/../etc/valet", "/a:b/valet", "/a=b/valet", "/Users/jäne/valet", "/a\\b/valet"})
        EXPECT_THROW(OnboardingCommands::temporarySudoers(path, "jane"), OnboardingCommandError) << path;
    for (const char* user : {"", "%admin", "ALL", "jane doe", "jane,root"})
        EXPECT_THROW(OnboardingCommands::temporarySudoers("/usr/local/bin/valet", user), OnboardingCommandError)
            << user;
}

// The staged file's write step, run by a real shell in a folder of its own, writes exactly the
// two lines.
TEST(OnboardingCommands, TheWriteStepProducesTheTwoLines)
{
    QTemporaryDir dir;
    const QString valet = "/Users/jane/.composer/vendor/bin/valet";
    QString script = OnboardingCommands::temporarySudoers(valet, "jane");
    const QString write = script.split(" && ")[1].replace("/etc/sudoers.d", dir.path());
    QProcess sh;
    sh.start("/bin/sh", {"-c", write});
    ASSERT_TRUE(sh.waitForFinished(5000));
    QFile file(dir.path() + "/.karstwell-valet-onboarding.tmp");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              OnboardingCommands::temporarySudoersLines(valet, "jane").join('\n') + '\n');
    EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST(OnboardingCommands, ALeftoverFragmentIsNoticed)
{
    TestableFileSystem fs(FakeFiles{}, QStringLiteral("/Users/jane"));
    EXPECT_FALSE(OnboardingCommands::hasLeftoverSudoers(fs));
    fs.write(OnboardingCommands::stagedSudoersFile, "x", true);
    EXPECT_TRUE(OnboardingCommands::hasLeftoverSudoers(fs));
}
