// The start-up alert's repair: the line it shows is the line that runs, byte for byte, for every
// check that has a repair, with and without `brew trust`.
#include "../app/StartupFixture.h"

#include "app/StartupAlertViewModel.h"
#include "core/files/Paths.h"
#include "support/RecordingAdministrator.h"
#include "homebrew/Actions.h"
#include "ui/PrivilegedCommandRunners.h"
#include "ui/RealPrivilegedCommandRunner.h"

using namespace kwtest;

namespace {

class RepairLine : public StartupFixture
{
};

} // namespace

TEST_F(RepairLine, TheShownLineIsTheLineThatRunsForEveryRepair)
{
    for (bool trust : {false, true}) {
        container->brewDiagnostics.reset();
        if (trust)
            configuration.shellOutput.insert(QStringLiteral("'/opt/homebrew/bin/brew' help trust"),
                                             BatchFakeShellOutput::instant(QStringLiteral("Usage: brew trust --tap")));
        else
            configuration.shellOutput.remove(QStringLiteral("'/opt/homebrew/bin/brew' help trust"));
        // PHP is missing from opt, so the install repair is what the alert offers.
        configuration.shellOutput.insert(QStringLiteral("ls '/opt/homebrew/opt' | grep php"),
                                         BatchFakeShellOutput::instant(QString()));
        TestableConfigurationLoader::apply(configuration, *container);
        auto shell = std::make_shared<ForwardingShell>(container->shell);
        container->shell = shell;
        auto administrator = std::make_shared<RecordingAdministrator>();
        administrator->onThisComputer = false; // the described machine's paths
        container->privilegedCommandRunner = administrator;

        int repairs = 0;
        bool sawTrustSteps = false;
        for (const EnvironmentCheckGroup& group : Startup::checkGroups()) {
            for (const EnvironmentCheck& check : group.checks) {
                if (!check.fixCommand)
                    continue;
                ++repairs;
                // The check runs first (as at start-up), deciding what its repair needs.
                runTask(check.command(container.get()));
                StartupAlertViewModel alert(check);
                ASSERT_TRUE(alert.check.fixDescription.has_value()) << check.name.toStdString();
                const QString shown = *alert.check.fixDescription;
                shell->clearRan();
                administrator->lines.clear();
                runTask(alert.check.fixCommand(container.get(), ShellOutputHandler()));
                const QStringList ran = shell->ran() + administrator->lines;
                ASSERT_EQ(ran.size(), 1) << check.name.toStdString();
                EXPECT_EQ(ran.first().toUtf8(), shown.toUtf8()) << check.name.toStdString();
                sawTrustSteps = sawTrustSteps || shown.contains(QStringLiteral("trust --tap"));
            }
        }
        EXPECT_EQ(repairs, 7);
        // The tap repairs include `brew trust --tap` exactly when Homebrew has it.
        EXPECT_EQ(sawTrustSteps, trust);
    }
}

// On the demo machine the administrator steps run through its scripted double: the approval
// shows the exact line, the double answers it, and nothing runs as root.
TEST_F(RepairLine, OnTheDemoMachineTheAdministratorStepsCompleteThroughTheDouble)
{
    struct Approvals : PrivilegedCommandApprovalPresenting
    {
        QStringList shown;
        QCoro::Task<bool> present(PrivilegedCommandReason, QString line) override
        {
            shown << line;
            co_return true;
        }
    };
    TestableConfigurationLoader::apply(configuration, *container);
    auto shell = std::make_shared<ForwardingShell>(container->shell);
    container->shell = shell;
    auto approvals = std::make_shared<Approvals>();
    container->privilegedCommandRunner = std::make_shared<RealPrivilegedCommandRunner>(container.get(), approvals);

    // The ownership repair.
    const QString repair = Actions(container.get()).fixHomebrewPermissionsScript();
    EXPECT_NO_THROW(runTask(Actions(container.get()).fixHomebrewPermissions()));
    EXPECT_EQ(approvals->shown, QStringList{repair});
    EXPECT_TRUE(shell->ran().contains(repair));

    // The start-up `valet trust` repair, as its alert runs it.
    for (const EnvironmentCheckGroup& group : Startup::checkGroups())
        for (const EnvironmentCheck& check : group.checks)
            if (check.name.contains(QStringLiteral("sudoers.d/valet"))) {
                StartupAlertViewModel alert(check);
                approvals->shown.clear();
                EXPECT_NO_THROW(runTask(alert.check.fixCommand(container.get(), ShellOutputHandler())));
                EXPECT_EQ(approvals->shown, QStringList{*alert.check.fixDescription});
                EXPECT_TRUE(shell->ran().contains(*alert.check.fixDescription));
            }
    EXPECT_EQ(approvals->shown.size(), 1);
}
