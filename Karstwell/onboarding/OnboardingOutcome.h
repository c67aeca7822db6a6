#pragma once

#include <QString>

// What the onboarding wizard reports when it finishes.
enum class OnboardingWizardOutcome
{
    completed,
    completedInStandaloneMode,
    skipped
};
QString onboardingWizardOutcomeName(OnboardingWizardOutcome outcome);

// The flows the wizard can walk through: the full setup of a new machine (from the start-up) and
// the Valet installation (from the status menu).
enum class OnboardingFlow
{
    fullSetup,
    valetOnly
};
