/*
 * Keeps two replaceable callbacks, one that runs the wizard and one that opens the welcome tour,
 * so callers do not depend on the windows themselves. A later setter call replaces the earlier
 * callback. While a slot is empty, its call only logs, and the wizard then counts as skipped.
 */
#include "onboarding/OnboardingWizard.h"

#include "core/Log.h"

namespace {
OnboardingWizardWindowController::Runner& runnerSlot()
{
    // Built on first use, so a setter called during static initialisation still finds a
    // constructed slot.
    static OnboardingWizardWindowController::Runner runner;
    return runner;
}
std::function<void()>& presenterSlot()
{
    static std::function<void()> presenter;
    return presenter;
}
} // namespace

std::function<void()> WelcomeTourWindowController::onFirstClose;

QString onboardingWizardOutcomeName(OnboardingWizardOutcome outcome)
{
    switch (outcome) {
    case OnboardingWizardOutcome::completed:
        return QStringLiteral("completed");
    case OnboardingWizardOutcome::completedInStandaloneMode:
        return QStringLiteral("completedInStandaloneMode");
    case OnboardingWizardOutcome::skipped:
        return QStringLiteral("skipped");
    }
    return {};
}

QCoro::Task<OnboardingWizardOutcome> OnboardingWizardWindowController::run(OnboardingFlow flow,
                                                                          bool exitsApplicationOnClose)
{
    // The copy lives in the coroutine frame, so the callable survives a setRunner call while its
    // task is awaited.
    if (Runner runner = runnerSlot())
        co_return co_await runner(flow, exitsApplicationOnClose);
    Log::warn(QStringLiteral("The onboarding wizard is not available in this build; continuing without it."));
    co_return OnboardingWizardOutcome::skipped;
}

void OnboardingWizardWindowController::setRunner(Runner runner)
{
    runnerSlot() = std::move(runner);
}

void WelcomeTourWindowController::show()
{
    if (auto presenter = presenterSlot()) {
        presenter();
        return;
    }
    Log::info(QStringLiteral("The welcome tour is not available in this build."));
}

void WelcomeTourWindowController::setPresenter(std::function<void()> presenter)
{
    presenterSlot() = std::move(presenter);
}
