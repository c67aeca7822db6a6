/*
 * Gives each wizard outcome a fixed text spelled like its enumerator; a value outside the
 * enumeration falls through to a null string.
 */
#include "onboarding/OnboardingOutcome.h"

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
