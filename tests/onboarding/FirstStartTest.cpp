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
        // Valet's install and trust run in one root script through the administrator double;
        // the machine's answer for Valet's own install is its answer.
        const QString valet = QStringLiteral("'/Users/user/.composer/vendor/bin/valet'");
        const QString rootScript =
            QStringLiteral("export HOME='/Users/user' && export PATH='/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin' && ") +
            valet + QStringLiteral(" install && ") + valet + QStringLiteral(" trust");
        if (!configuration.shellOutput.contains(rootScript) && configuration.shellOutput.contains(valet + " install"))
            configuration.shellOutput.insert(rootScript, configuration.shellOutput.value(valet + " install"));
        TestableConfigurationLoader::apply(configuration, *container);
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
    EXPECT_EQ(approvals->lines.size(), 1); // Valet's install and trust, asked for once
    EXPECT_TRUE(container->filesystem->fileExists(QStringLiteral("/opt/homebrew/bin/php")));
    EXPECT_TRUE(App::hasFinishedBooting);
}

TEST_F(FirstStart, SkippingValetStillReachesReady)
{
    bootWalkingThrough(true);
    EXPECT_GE(indexOf(QStringLiteral("Outcome of onboarding: completedInStandaloneMode")), 0);
    EXPECT_TRUE(approvals->lines.isEmpty());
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
