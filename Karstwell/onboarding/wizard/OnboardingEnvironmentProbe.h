#pragma once

#include "core/Durations.h"
#include "onboarding/wizard/OnboardingModel.h"

#include <QCoroTask>

class Container;

// Tells which of the wizard's seven facts hold on this machine now. It only looks: read-only
// commands and file tests, except that it refreshes the cached composer location.
class OnboardingEnvironmentProbe
{
public:
    explicit OnboardingEnvironmentProbe(Container* container) : container(container) {}
    Container* container;

    QCoro::Task<OnboardingProgress> probe() const;

    // How long one probing command may take; a command that hangs counts as the fact missing.
    static inline Seconds commandTimeout = 20s;

    QCoro::Task<bool> developerToolsInstalled() const;
    QCoro::Task<bool> phpInstalled() const;
    bool homebrewInstalled() const;
    bool composerInstalled() const;
    bool valetInstalled() const;
    QCoro::Task<bool> valetTrusted() const;
};
