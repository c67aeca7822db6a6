#include "StartupFixture.h"

#include "core/files/Paths.h"
#include "core/testing/FakeFile.h"
#include "core/versions/VersionNumber.h"
#include "valet/Valet.h"

using namespace kwtest;

class CheckTable : public StartupFixture
{
protected:
    EnvironmentCheck find(const QString& name)
    {
        TestableConfigurationLoader::apply(configuration, *container);
        for (const EnvironmentCheckGroup& group : Startup::checkGroups())
            for (const EnvironmentCheck& check : group.checks)
                if (check.name.startsWith(name))
                    return check;
        ADD_FAILURE() << "no check " << qPrintable(name);
        return {};
    }
    bool fails(const EnvironmentCheck& check) { return runTask(check.command(container.get())); }
    void answer(const QString& line, const QString& out, const QString& err = {})
    {
        configuration.shellOutput.insert(line, BatchFakeShellOutput::instant(out, err));
    }
};

TEST_F(CheckTable, TheGroupsHoldSixCoreAndElevenValetChecksWithTheirRepairs)
{
    TestableConfigurationLoader::apply(configuration, *container);
    const QList<EnvironmentCheckGroup> groups = Startup::checkGroups();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].checks.size(), 6);
    EXPECT_EQ(groups[1].checks.size(), 11);
    int repairs = 0;
    for (const EnvironmentCheckGroup& group : groups)
        for (const EnvironmentCheck& check : group.checks)
            repairs += static_cast<bool>(check.fixCommand);
    EXPECT_EQ(repairs, 7);
    EXPECT_TRUE(groups[0].checks[0].requiresAppRestart);
    const EnvironmentCheck sudoersValet = groups[1].checks[2];
    EXPECT_TRUE(static_cast<bool>(sudoersValet.fixCommand));
    // The line shown is the root script the repair runs.
    EXPECT_EQ(sudoersValet.fixDescription,
              QStringLiteral("export HOME='%1' && export PATH='/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin' && "
                             "'/opt/homebrew/bin/valet' trust")
                  .arg(container->paths->homePath()));
    // Without known trust support the PHP install shows the three steps it then runs.
    EXPECT_EQ(groups[0].checks[1].fixDescription,
              QStringLiteral("'/opt/homebrew/bin/brew' tap mirelkin/php && '/opt/homebrew/bin/brew' tap mirelkin/extensions"
                             " && '/opt/homebrew/bin/brew' install mirelkin/php/php"));
}

TEST_F(CheckTable, LibraryErrorsCountOnlyOnStandardError)
{
    answer(QStringLiteral("'/opt/homebrew/bin/php' -v"), QStringLiteral("dyld: Library not loaded: libicu"));
    EXPECT_FALSE(fails(find(QStringLiteral("no `dyld` issue"))));
    answer(QStringLiteral("'/opt/homebrew/bin/php' -v"), QString(), QStringLiteral("dyld: Library not loaded: libicu"));
    EXPECT_TRUE(fails(find(QStringLiteral("no `dyld` issue"))));
}

TEST_F(CheckTable, TheNodeProblemOfWhichAppliesOnlyToIntelWithTheBrokenWhich)
{
    const QString broken = QStringLiteral("env: node: No such file or directory");
    answer(QStringLiteral("which node"), broken);
    EXPECT_FALSE(fails(find(QStringLiteral("`env: node` issue")))); // arm64
    configuration.architecture = QStringLiteral("x86_64");
    EXPECT_FALSE(fails(find(QStringLiteral("`env: node` issue")))); // no /usr/local/bin/which
    configuration.filesystem.insert(QStringLiteral("/usr/local/bin/which"), std::make_shared<FakeFile>(FakeFileType::binary));
    EXPECT_TRUE(fails(find(QStringLiteral("`env: node` issue"))));
}

TEST_F(CheckTable, OnlyValetTwoToFourIsSupported)
{
    const EnvironmentCheck supported = find(QStringLiteral("valet version is supported"));
    for (const auto& [major, unsupported] : std::vector<std::pair<std::optional<int>, bool>>{
             {std::nullopt, true}, {1, true}, {2, false}, {4, false}, {5, true}}) {
        container->valet->version = major ? std::optional<VersionNumber>(VersionNumber(*major, 0, 0)) : std::nullopt;
        EXPECT_EQ(fails(supported), unsupported) << (major ? *major : -1);
    }
}

TEST_F(CheckTable, AProbeThatDoesNotAnswerInTimeCountsAsTheProblem)
{
    const EnvironmentCheck composer = find(QStringLiteral("no global composer issues"));
    const EnvironmentCheck sudoers = find(QStringLiteral("`/private/etc/sudoers.d/brew`"));
    EXPECT_FALSE(fails(composer));
    auto shell = std::make_shared<ForwardingShell>(container->shell);
    shell->timingOut = {QStringLiteral("valet --version"), QStringLiteral("cat /private/etc/sudoers.d/brew")};
    container->shell = shell;
    EXPECT_TRUE(fails(composer));
    EXPECT_TRUE(fails(sudoers));
}
