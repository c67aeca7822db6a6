#include "../app/StartupFixture.h"
#include "OnboardingMachine.h"

#include "onboarding/wizard/OnboardingWizardViewModel.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "onboarding/wizard/OnboardingWizardWindowController.h"
#include "ui/PrivilegedCommandRunners.h"
#include "ui/RealPrivilegedCommandRunner.h"

using namespace kwtest;

namespace {

// Presses the wizard's primary button the way a user would, waiting for each step to end, until
// the wizard ends; Valet's step is skipped when asked to.
QCoro::Task<OnboardingWizardOutcome> walkThrough(OnboardingFlow, bool skipValet, QStringList* steps)
{
    OnboardingWizardViewModel model(ProgramState::shared().container.get(),
                                    OnboardingFlowDefinition::fullSetup());
    std::optional<OnboardingWizardOutcome> outcome;
    model.onComplete = [&outcome](OnboardingWizardOutcome o) { outcome = o; };
    co_await model.load();
    for (int press = 0; press < 12 && !outcome; ++press) {
        steps->append(QString::number(static_cast<int>(model.currentStep())));
        if (skipValet && model.currentStep() == OnboardingStep::valet) {
            model.publish(OnboardingAlertState::of(OnboardingAlertState::Kind::skipValetConfirmation));
            model.confirmAlert();
            continue;
        }
        model.performPrimaryAction();
        while (model.state() == OnboardingRunState::running) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(5);
            co_await timer;
        }
    }
    co_return outcome.value_or(OnboardingWizardOutcome::skipped);
}

class FirstStart : public StartupFixture
{
protected:
    FirstStart()
    {
        configuration = TestableConfigurationLoader::read(QStringLiteral(":/demo-machine-without-php.json"));
    }
    void bootWalkingThrough(bool skipValet)
    {
        OnboardingWizardWindowController::setRunner([this, skipValet](OnboardingFlow flow, bool) {
            return walkThrough(flow, skipValet, &steps);
        });
        // The machine is taken as it ships: nothing is added to its answers. The administrator
        // road is the program's own (the approval, then the test configuration's shell double
        // answers the approved line); only the approval is answered here, as a user would.
        TestableConfigurationLoader::apply(configuration, *container);
        recorder = std::make_shared<ForwardingShell>(container->shell);
        container->shell = recorder;
        container->privilegedCommandRunner = std::make_shared<RealPrivilegedCommandRunner>(container.get(), approvals);
        AppDelegate::connectPhpEnvironments(*container);
        startup = std::make_unique<ScriptedStartup>(container);
        runTask(startup->run());
    }
    struct Approvals : PrivilegedCommandApprovalPresenting
    {
        QStringList lines;
        QCoro::Task<bool> present(PrivilegedCommandReason, QString line) override
        {
            lines << line;
            co_return true;
        }
    };
    std::shared_ptr<Approvals> approvals = std::make_shared<Approvals>();
    std::shared_ptr<ForwardingShell> recorder;
    QStringList steps;
};

} // namespace

TEST_F(FirstStart, AMachineWithoutPhpIsSetUpThroughTheWizardAndTheProgramGetsReady)
{
    bootWalkingThrough(false);
    EXPECT_GE(indexOf(QStringLiteral("Determined onboarding flow: wizard")), 0);
    EXPECT_GE(indexOf(QStringLiteral("Outcome of onboarding: completed")), 0);
    // Introduction, PHP and Composer, Valet, ready.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("0"), QStringLiteral("3"), QStringLiteral("4"),
                                  QStringLiteral("5")}));
    // Valet's install and trust, asked for once, in exactly the script the approval showed.
    const QString valet = QStringLiteral("'/Users/user/.composer/vendor/bin/valet'");
    EXPECT_EQ(approvals->lines,
              QStringList{QStringLiteral("export HOME='/Users/user' && "
                                         "export PATH='/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin' && ") +
                          valet + QStringLiteral(" install && ") + valet + QStringLiteral(" trust")});
    EXPECT_GE(indexOf(QStringLiteral("Running through the test configuration's administrator double")), 0);
    // Every line of the wizard and of the start-up after it, the root script among them, has
    // its answer in the machine.
    EXPECT_TRUE(recorder->unanswered().isEmpty()) << recorder->unanswered().join(QLatin1Char('\n')).toStdString();
    // And every answer this machine has that the machine with PHP has not is one the wizard asks
    // for: a line the wizard no longer writes that way has no answer left behind.
    const TestableConfiguration withPhp = TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine);
    QStringList unused;
    for (auto it = configuration.shellOutput.cbegin(); it != configuration.shellOutput.cend(); ++it)
        if (!withPhp.shellOutput.contains(it.key()) && !recorder->ran().contains(it.key()))
            unused << it.key();
    EXPECT_TRUE(unused.isEmpty()) << unused.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(container->filesystem->fileExists(QStringLiteral("/opt/homebrew/bin/php")));
    EXPECT_TRUE(App::hasFinishedBooting);
}

TEST_F(FirstStart, SkippingValetStillReachesReady)
{
    bootWalkingThrough(true);
    EXPECT_GE(indexOf(QStringLiteral("Outcome of onboarding: completedInStandaloneMode")), 0);
    EXPECT_TRUE(approvals->lines.isEmpty());
    // Before Valet's step nothing is trusted yet: the fragments appear only with `valet trust`.
    EXPECT_FALSE(container->filesystem->anyExists(QStringLiteral("/private/etc/sudoers.d/valet")));
    EXPECT_TRUE(App::hasFinishedBooting);
}

// Each step's lines make their piece of the machine appear as on a Mac: the linked PHP answers
// as PHP 8.4, Composer and Valet are where the checks look, the checks after the wizard pass and
// the program gets ready with the version linked.
TEST_F(FirstStart, TheWizardsStepsInstallWhatTheStartUpChecksThenFind)
{
    bootWalkingThrough(false);
    auto& fs = *container->filesystem;
    EXPECT_TRUE(fs.isExecutableFile(QStringLiteral("/opt/homebrew/Cellar/php/8.4.5/bin/php")));
    EXPECT_TRUE(fs.isExecutableFile(QStringLiteral("/opt/homebrew/bin/php-config")));
    EXPECT_TRUE(fs.isExecutableFile(QStringLiteral("/opt/homebrew/bin/composer")));
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/opt/homebrew/etc/php/8.4/php.ini")));
    EXPECT_FALSE(fs.anyExists(QStringLiteral("/opt/homebrew/opt/php@8.3")));
    EXPECT_TRUE(fs.fileExists(QStringLiteral("~/.composer/vendor/bin/valet")));
    EXPECT_TRUE(fs.fileExists(QStringLiteral("~/.config/valet/config.json")));
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/opt/homebrew/bin/valet")));
    // `valet trust` wrote the sudoers fragments the start-up checks read.
    EXPECT_TRUE(container->shell->sync(QStringLiteral("cat /private/etc/sudoers.d/valet"))
                    .out.contains(QStringLiteral("/opt/homebrew/bin/valet *")));
    EXPECT_TRUE(container->shell->sync(QStringLiteral("cat /private/etc/sudoers.d/brew"))
                    .out.contains(QStringLiteral("/opt/homebrew/bin/brew *")));
    EXPECT_TRUE(container->shell->sync(QStringLiteral("php -v")).out.startsWith(QStringLiteral("PHP 8.4.5")));
    EXPECT_EQ(container->shell->sync(QStringLiteral("ls '/opt/homebrew/opt' | grep php")).out,
              QStringLiteral("php\nphp@8.4\n"));

    EXPECT_TRUE(startup->shown.isEmpty()) << "a start-up check failed after the wizard";
    EXPECT_TRUE(App::hasFinishedBooting);
    EXPECT_GE(indexOf(QStringLiteral("Karstwell is ready to serve!")), 0);
    ASSERT_TRUE(container->phpEnvs->currentInstall());
    EXPECT_EQ(container->phpEnvs->currentInstall()->version, VersionNumber(8, 4, 5));
    EXPECT_EQ(container->phpEnvs->availablePhpVersions(), QStringList{QStringLiteral("8.4")});
    // (A test run keeps the helper links out of /usr/local/bin, which is said as an error.)
    for (const QString& line : log.lines())
        if (line.startsWith(QStringLiteral("[E]")) && !line.contains(QStringLiteral("symlink helpers")))
            ADD_FAILURE() << line.toStdString();
}
