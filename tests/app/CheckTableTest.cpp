#include "StartupFixture.h"

#include "core/settings/Localization.h"
#include "support/TestIsolation.h"

#include "core/files/Paths.h"
#include "core/testing/FakeFile.h"
#include "core/versions/VersionNumber.h"
#include "valet/Valet.h"

#include <algorithm>
#include <functional>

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
    CheckResult result(const EnvironmentCheck& check) { return runTask(check.command(container.get())); }
    bool fails(const EnvironmentCheck& check) { return result(check).failed(); }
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

TEST_F(CheckTable, AProbeThatDoesNotAnswerInTimeCouldNotRunAndSaysSo)
{
    const EnvironmentCheck composer = find(QStringLiteral("no global composer issues"));
    const EnvironmentCheck sudoers = find(QStringLiteral("`/private/etc/sudoers.d/brew`"));
    EXPECT_FALSE(fails(composer));
    auto shell = std::make_shared<ForwardingShell>(container->shell);
    shell->timingOut = {QStringLiteral("valet --version"), QStringLiteral("cat /private/etc/sudoers.d/brew")};
    container->shell = shell;
    for (const auto& [check, line] : {std::pair{composer, QStringLiteral("valet --version")},
                                      std::pair{sudoers, QStringLiteral("cat /private/etc/sudoers.d/brew")}}) {
        const CheckResult found = result(check);
        EXPECT_EQ(found.kind, CheckResult::Kind::couldNotRun) << check.name.toStdString();
        EXPECT_EQ(found.reason, QStringLiteral("`%1` did not answer within 20 s.").arg(line));
    }
}

// A tool that hangs or fails is reported as such, never as the problem the check looks for, and
// the alert offers no repair for a check that could not run.
TEST_F(CheckTable, AToolThatHangsOrFailsIsSaidToAndNoRepairIsOfferedForItsCheck)
{
    const QString brewInfo = QStringLiteral("'/opt/homebrew/bin/brew' info 'mirelkin/php/php' --json");
    const QString servicesInfo = QStringLiteral("sudo '/opt/homebrew/bin/brew' services info dnsmasq --json");
    const QString noFormula = QStringLiteral("Error: No available formula with the name \"mirelkin/php/php\".");
    struct Case
    {
        const char* name;
        std::function<void(ForwardingShell&)> fault;
        // The checks that could not run, each with what its alert says.
        QList<std::pair<QString, QString>> couldNotRun;
    };
    const std::vector<Case> cases = {
        {"php hangs", [](ForwardingShell& s) { s.timingOut << QStringLiteral("'/opt/homebrew/bin/php' -v"); },
         {{QStringLiteral("no `dyld` issue"), QStringLiteral("`'/opt/homebrew/bin/php' -v` did not answer within 20 s.")}}},
        {"valet hangs", [](ForwardingShell& s) { s.timingOut << QStringLiteral("valet --version"); },
         {{QStringLiteral("no global composer issues"), QStringLiteral("`valet --version` did not answer within 20 s.")}}},
        {"brew hangs", [&](ForwardingShell& s) { s.timingOut << brewInfo; },
         {{QStringLiteral("`brew info php --json`"), QStringLiteral("`%1` did not answer within 20 s.").arg(brewInfo)},
          {QStringLiteral("`brew` alias"), QStringLiteral("`%1` did not answer within 20 s.").arg(brewInfo)}}},
        {"brew exits 1", [&](ForwardingShell& s) { s.failing.insert(brewInfo, {1, noFormula + QLatin1Char('\n')}); },
         {{QStringLiteral("`brew info php --json`"), QStringLiteral("`%1` ended with exit status 1: %2").arg(brewInfo, noFormula)},
          {QStringLiteral("`brew` alias"), QStringLiteral("`%1` ended with exit status 1: %2").arg(brewInfo, noFormula)}}},
        {"sudo refuses brew",
         [&](ForwardingShell& s) { s.failing.insert(servicesInfo, {1, QStringLiteral("sudo: a password is required\n")}); },
         {{QStringLiteral("`sudo /opt/homebrew/bin/brew services info`"),
           QStringLiteral("`%1` ended with exit status 1: sudo: a password is required").arg(servicesInfo)}}},
    };
    // Each start's shell outlives the test: work a start left running (the warnings) may still use it.
    std::vector<std::shared_ptr<ForwardingShell>> shells;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What an earlier start left on the machine's models is not there at a first start.
        container->phpEnvs->setHomebrewPackage(std::nullopt);
        container->phpEnvs->setBrewPhpAlias(std::nullopt);
        container->phpEnvs->setCurrentInstall(nullptr);
        container->valet->version.reset();
        TestableConfigurationLoader::apply(configuration, *container);
        auto shell = std::make_shared<ForwardingShell>(container->shell);
        c.fault(*shell);
        shells.push_back(shell);
        container->shell = shell;
        AppDelegate::connectPhpEnvironments(*container);
        startup = std::make_unique<ScriptedStartup>(container);
        runTask(startup->run()); // every alert answered with continue
        for (const auto& [name, reason] : c.couldNotRun) {
            const auto shown = std::find_if(startup->shown.cbegin(), startup->shown.cend(),
                                            [&name](const EnvironmentCheck& check) { return check.name.startsWith(name); });
            ASSERT_NE(shown, startup->shown.cend()) << "no alert for " << name.toStdString();
            EXPECT_EQ(shown->titleText, localized(QStringLiteral("startup.check_not_run.title")));
            EXPECT_EQ(shown->subtitleText, reason);
            EXPECT_TRUE(shown->descriptionText.contains(shown->name)) << shown->descriptionText.toStdString();
            EXPECT_FALSE(shown->fixCommand) << "a repair offered for " << name.toStdString();
            EXPECT_FALSE(shown->fixDescription);
            EXPECT_FALSE(shown->fixSteps);
            EXPECT_GE(indexOf(QStringLiteral(": the check could not run: ") + reason), 0);
        }
        kwtest::spinUntil([this] { return launchServices->warningChecksRunning == 0; });
        waitUntilIdle();
        resetSharedServices();
        kwtest::resetHomebrewServices(*container);
    }
}
