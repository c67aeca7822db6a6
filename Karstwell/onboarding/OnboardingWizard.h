#pragma once

// What the start-up and the status menu use of onboarding: the outcome, the flows, the wizard's
// window and the welcome tour.
#include "onboarding/OnboardingOutcome.h"
#include "onboarding/welcome/WelcomeTourWindowController.h"
#include "onboarding/wizard/OnboardingWizardWindowController.h"
