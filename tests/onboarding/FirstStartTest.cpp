#include "../app/StartupFixture.h"
#include "OnboardingMachine.h"

#include "onboarding/wizard/OnboardingWizardViewModel.h"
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
