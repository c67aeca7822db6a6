#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

// What the onboarding wizard reports when it finishes.
enum class OnboardingWizardOutcome { completed, completedInStandaloneMode, skipped };
QString onboardingWizardOutcomeName(OnboardingWizardOutcome outcome);

// The flows the wizard can walk through.
enum class OnboardingFlow { fullSetup, valetOnly };

// The onboarding wizard's window, as the start-up sequence and the status menu use it. Until the
// wizard's own window is built, running it reports a skipped wizard and says so in the log; the
// wizard installs its window here with setRunner.
class OnboardingWizardWindowController
{
public:
    using Runner = std::function<QCoro::Task<OnboardingWizardOutcome>(OnboardingFlow flow, bool exitsApplicationOnClose)>;

    // Shows the wizard for a flow and returns its outcome. With exitsApplicationOnClose, closing
    // the window before the wizard finished ends the process with status 1.
    static QCoro::Task<OnboardingWizardOutcome> run(OnboardingFlow flow, bool exitsApplicationOnClose);

    static void setRunner(Runner runner);
};

// The welcome tour shown after the very first launch.
class WelcomeTourWindowController
{
public:
    // Opens the tour or brings it to the front. Closing it on the first launch starts the first
    // update check (through onFirstClose).
    static void show();
    static void setPresenter(std::function<void()> presenter);
    // Called when the tour is closed on the first launch.
    static std::function<void()> onFirstClose;
};
