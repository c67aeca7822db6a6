#pragma once

#include "core/Durations.h"
#include "onboarding/wizard/OnboardingEnvironmentProbe.h"
#include "onboarding/wizard/OnboardingModel.h"
#include "ui/OutputLine.h"

#include <QCoroTask>
#include <functional>
#include <optional>

class Container;

// Carries out the primary action of the wizard's current step and tells, mostly by probing the
// machine again, whether the step is done, waits for the user, or failed. Keeps no state.
class OnboardingStepRunner
{
public:
    struct Result
    {
        // idle (done), waitingForManualCompletion or failed; never running.
        OnboardingRunState state = OnboardingRunState::idle;
        // Empty after every success.
        QList<OutputLine> outputLines;
        std::optional<OnboardingProgress> progress;
        std::optional<OnboardingAlertState> alertState;
    };

    explicit OnboardingStepRunner(Container* container) : container(container), probe(container) {}
    Container* container;
    OnboardingEnvironmentProbe probe;

    // Never throws: every failure is folded into the result. onOutput receives each streamed line
    // as it arrives, on any thread.
    QCoro::Task<Result> run(OnboardingActionKind kind,
                            std::function<void(const OutputLine&)> onOutput = {}) const;

    // How long one streamed command may run.
    static inline Seconds streamedTimeout = 600s;
    // The line a user runs by hand when the fragment could not be removed.
    static QString manualCleanupLine();
    // Puts text on the clipboard; tests replace it.
    static std::function<void(const QString&)>& copyToPasteboard();
    // Whether a privileged step (the Valet installation under its temporary grant) is between its
    // first prompt and its clean-up; the wizard does not close while it is.
    static bool privilegedStepInFlight();

    // Removes a sudoers fragment an interrupted earlier run left behind. Never throws.
    static QCoro::Task<bool> removeLeftoverSudoers(Container* container);

private:
    using OutputHandler = std::function<void(const OutputLine&)>;
    QCoro::Task<Result> dispatch(OnboardingActionKind kind, const OutputHandler* onOutput) const;
    QCoro::Task<Result> installPhpComposer(const OutputHandler* onOutput) const;
    QCoro::Task<Result> installValet(const OutputHandler* onOutput) const;
    QCoro::Task<Result> fixPath() const;
    QCoro::Task<Result> recheck(bool reloadPath, bool (*done)(const OnboardingProgress&),
                                std::optional<OnboardingAlertState> alertWhenNot) const;
};
