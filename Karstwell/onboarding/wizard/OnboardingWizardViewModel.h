#pragma once

#include "onboarding/OnboardingOutcome.h"
#include "onboarding/wizard/OnboardingEnvironmentProbe.h"
#include "onboarding/wizard/OnboardingModel.h"
#include "onboarding/wizard/OnboardingStepRunner.h"
#include "onboarding/wizard/OnboardingViewState.h"

#include <QMap>
#include <QObject>
#include <functional>

class Container;

// One run of the onboarding wizard: which step and action are current, when the machine is
// probed, how an action runs through the step runner, which alerts are pending and how the wizard
// ends. The window draws viewState() and forwards its buttons here.
class OnboardingWizardViewModel : public QObject
{
    Q_OBJECT
public:
    OnboardingWizardViewModel(Container* container, OnboardingFlowDefinition flow, QObject* parent = nullptr);
    ~OnboardingWizardViewModel() override;

    Container* const container;
    const OnboardingFlowDefinition flow;
    OnboardingEnvironmentProbe probe;
    OnboardingStepRunner stepRunner;
    // Set by the window; called when the wizard ends from inside.
    std::function<void(OnboardingWizardOutcome)> onComplete;

    OnboardingRunState state() const { return m_state; }
    const QList<OutputLine>& outputLines() const { return m_outputLines; }
    const std::optional<OnboardingAlertState>& alertState() const { return m_alertState; }
    const OnboardingProgress& progress() const { return m_progress; }
    bool hasCompletedIntroduction() const { return m_hasCompletedIntroduction; }

    OnboardingStep currentStep() const;
    OnboardingActionKind currentActionKind() const;
    // The login shell is zsh and usable, so the program may write the PATH exports itself.
    bool canConfigurePathAutomatically() const;
    OnboardingActionDescriptor actionDescriptor(OnboardingActionKind kind) const;
    OnboardingViewState viewState() const;

    // Probes the machine once per view model.
    QCoro::Task<> load();
    // The primary button.
    void performPrimaryAction();
    // Calls the observer with every alert published from now on, the pending one first; returns
    // the id to stop observing with.
    int observeAlerts(std::function<void(const OnboardingAlertState&)> observer);
    void stopObservingAlerts(int id);
    // The positive answer to the pending alert.
    void confirmAlert();
    // Clears the pending alert without telling the observers (a dismissed dialog).
    void clearAlert();
    void skipValetSetup();
    void apply(const OnboardingProgress& progress);
    void publish(const OnboardingAlertState& alert);

    // The run that is in flight, so that a closing window can wait for it.
    bool isRunning() const { return m_state == OnboardingRunState::running; }

Q_SIGNALS:
    // Any published field changed.
    void changed();
    // A step's run ended.
    void runFinished();

private:
    QCoro::Task<> runAction(OnboardingActionKind kind);

    OnboardingRunState m_state = OnboardingRunState::idle;
    QList<OutputLine> m_outputLines;
    std::optional<OnboardingAlertState> m_alertState;
    OnboardingProgress m_progress;
    bool m_hasCompletedIntroduction;
    bool m_hasLoaded = false;
    bool m_loading = false;
    bool m_skippedValetSetup = false;
    QMap<int, std::function<void(const OnboardingAlertState&)>> m_alertObservers;
    int m_nextObserver = 0;
};
