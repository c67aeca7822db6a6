/*
 * Keeps the state of one setup run and derives the rest from it: the step is recomputed from the
 * progress, the action from step and run state, and the view state from all of these, so no stored
 * step can go stale. load() has to finish before the primary button does anything.
 * performPrimaryAction() then ends the wizard, leaves the welcome or starts runAction(), which
 * streams output lines and finally takes state, output and progress from the result. Both
 * coroutines watch the object through a QPointer, since it may be deleted while they are
 * suspended.
 */
#include "onboarding/wizard/OnboardingWizardViewModel.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/Redaction.h"
#include "core/files/Paths.h"
#include "core/settings/Localization.h"

#include <QPointer>

// A flow that enters at another step than the introduction counts the introduction as done, so
// currentStep() goes straight to what the machine lacks.
OnboardingWizardViewModel::OnboardingWizardViewModel(Container* container, OnboardingFlowDefinition flow,
                                                     QObject* parent)
    : QObject(parent), container(container), flow(flow), probe(container), stepRunner(container),
      m_hasCompletedIntroduction(flow.entryStep != OnboardingStep::introduction)
{
}

OnboardingWizardViewModel::~OnboardingWizardViewModel() = default;

// Returns the first step whose needs are unmet, so the order of the checks is the order of the
// wizard. An earlier requirement reported as missing takes the wizard back: with developer tools
// and Homebrew present but pathConfigured false, the result is homebrew, whatever is known of PHP.
OnboardingStep OnboardingWizardViewModel::currentStep() const
{
    const OnboardingProgress& p = m_progress;
    if (!m_hasCompletedIntroduction)
        return OnboardingStep::introduction;
    if (!p.developerToolsInstalled)
        return OnboardingStep::developerTools;
    if (!p.homebrewInstalled || !p.pathConfigured)
        return OnboardingStep::homebrew;
    if (!p.phpInstalled || !p.composerInstalled)
        return OnboardingStep::phpComposer;
    // Skipping Valet waives only this last requirement; the checks above still hold the wizard
    // back.
    if (m_skippedValetSetup)
        return OnboardingStep::ready;
    return p.valetInstalled && p.valetTrusted ? OnboardingStep::ready : OnboardingStep::valet;
}

OnboardingActionKind OnboardingWizardViewModel::currentActionKind() const
{
    using K = OnboardingActionKind;
    const bool waiting = m_state == OnboardingRunState::waitingForManualCompletion;
    switch (currentStep()) {
    case OnboardingStep::introduction:
        return K::introduction;
    case OnboardingStep::developerTools:
        return waiting ? K::awaitDeveloperTools : K::installDeveloperTools;
    case OnboardingStep::homebrew:
        if (!m_progress.homebrewInstalled)
            return waiting ? K::awaitHomebrew : K::copyHomebrewCommand;
        // fixPath needs both an automatic setup to be possible and no wait for the user. With
        // /bin/bash as the shell the action is configurePathManually from the start.
        return !canConfigurePathAutomatically() || waiting ? K::configurePathManually : K::fixPath;
    case OnboardingStep::phpComposer:
        return K::installPhpComposer;
    case OnboardingStep::valet:
        return K::installValet;
    case OnboardingStep::ready:
        return K::ready;
    }
    return K::introduction;
}

bool OnboardingWizardViewModel::canConfigurePathAutomatically() const
{
    // Only the end of the shell's path is compared: /bin/zsh passes, /bin/bash does not.
    const Paths& paths = *container->paths;
    return paths.usesConfiguredShell() && paths.shell().endsWith(QStringLiteral("/zsh"));
}

OnboardingActionDescriptor OnboardingWizardViewModel::actionDescriptor(OnboardingActionKind kind) const
{
    return OnboardingActionDescriptor::forKind(kind, *container);
}

QCoro::Task<> OnboardingWizardViewModel::load()
{
    // A call during the probe or after it returns at once. A probe that threw a standard exception
    // also counts as loaded, so it is not repeated.
    if (m_hasLoaded || m_loading)
        co_return;
    m_loading = true;
    QPointer<OnboardingWizardViewModel> self(this);
    // The probe's work lives in this task's frame: the wizard may be closed while it looks.
    const OnboardingEnvironmentProbe looking = probe;
    OnboardingProgress progress;
    try {
        progress = co_await looking.probe();
    } catch (const std::exception& e) {
        // Nothing counts as present; every step stays offered.
        Log::warn(QStringLiteral("The onboarding wizard could not look at this Mac: ") +
                  QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    m_loading = false;
    // apply() already emits changed(), but m_hasLoaded is still false then. The second changed()
    // below is the one at which viewState() can enable the primary button.
    apply(progress);
    m_hasLoaded = true;
    Q_EMIT changed();
}

void OnboardingWizardViewModel::performPrimaryAction()
{
    // Before the probe has answered, the step would be worked out from a default progress.
    if (!m_hasLoaded)
        return;
    // Read while m_state still holds its old value. For a Homebrew step in
    // waitingForManualCompletion this gives awaitHomebrew; read after the switch to running it
    // would be copyHomebrewCommand again.
    const OnboardingActionKind kind = currentActionKind();
    if (kind == OnboardingActionKind::ready) {
        // The skip flag alone picks the outcome, not what the progress says about Valet.
        if (onComplete)
            onComplete(m_skippedValetSetup ? OnboardingWizardOutcome::completedInStandaloneMode
                                           : OnboardingWizardOutcome::completed);
        return;
    }
    if (kind == OnboardingActionKind::introduction) {
        m_hasCompletedIntroduction = true;
        Q_EMIT changed();
        return;
    }
    m_outputLines.clear();
    m_state = OnboardingRunState::running;
    Q_EMIT changed();
    // The returned task is dropped: a QCoro task starts at once and goes on without its handle,
    // and runFinished() marks its end.
    runAction(kind);
}

QCoro::Task<> OnboardingWizardViewModel::runAction(OnboardingActionKind kind)
{
    QPointer<OnboardingWizardViewModel> self(this);
    // A copy in the coroutine frame, so the awaited run does not depend on a member that goes away
    // with the view model.
    const OnboardingStepRunner runner = stepRunner;
    const std::function<void(const OutputLine&)> onOutput = [self](const OutputLine& line) {
        // Streamed lines arrive on the shell's side; they are shown from the interface thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, line] {
                // Checked when the queued call runs, not when it is posted. A line still queued
                // when the run has ended finds another state and is dropped, because
                // result.outputLines has replaced the list by then.
                if (self && self->m_state == OnboardingRunState::running) {
                    self->m_outputLines.append(line);
                    Q_EMIT self->changed();
                }
            },
            Qt::QueuedConnection);
    };
    const OnboardingStepRunner::Result result = co_await runner.run(kind, onOutput);
    if (!self)
        co_return;
    m_state = result.state;
    m_outputLines = result.outputLines;
    // A result without progress leaves the last known one in place.
    if (result.progress)
        m_progress = *result.progress;
    Q_EMIT changed();
    if (result.alertState)
        publish(*result.alertState);
    // Comes last, after the new state is set: the window controller repeats a deferred close on
    // this signal, and its event filter holds a close back only while isRunning() is true.
    Q_EMIT runFinished();
}

int OnboardingWizardViewModel::observeAlerts(std::function<void(const OnboardingAlertState&)> observer)
{
    // Ids start at 1, which leaves 0 free for a caller to mean that it observes nothing.
    const int id = ++m_nextObserver;
    m_alertObservers.insert(id, observer);
    // A pending alert is delivered inside this call, so the observer can run before its caller has
    // the id.
    if (m_alertState)
        observer(*m_alertState);
    return id;
}

void OnboardingWizardViewModel::stopObservingAlerts(int id)
{
    m_alertObservers.remove(id);
}

void OnboardingWizardViewModel::publish(const OnboardingAlertState& alert)
{
    // Stored before the observers run, so that one which calls clearAlert() clears this very
    // alert, and one registered later still gets it while it is pending.
    m_alertState = alert;
    Q_EMIT changed();
    const auto observers = m_alertObservers; // an observer may stop observing
    // The loop walks the copy, so an observer removed during it is still called for this alert.
    for (const auto& observer : observers)
        observer(alert);
}

void OnboardingWizardViewModel::clearAlert()
{
    if (!m_alertState)
        return;
    m_alertState.reset();
    Q_EMIT changed();
}

void OnboardingWizardViewModel::confirmAlert()
{
    if (!m_alertState)
        return;
    // Taken before clearAlert() empties the optional. Kinds other than the two below need no
    // action beyond the clearing.
    const OnboardingAlertState::Kind kind = m_alertState->kind;
    clearAlert();
    if (kind == OnboardingAlertState::Kind::skipConfirmation) {
        if (onComplete)
            onComplete(OnboardingWizardOutcome::skipped);
    } else if (kind == OnboardingAlertState::Kind::skipValetConfirmation) {
        skipValetSetup();
    }
}

void OnboardingWizardViewModel::skipValetSetup()
{
    // Only this run goes on without Valet; the Valet record keeps its own detection, so a Valet
    // that is installed (only not trusted) stays usable for the rest of the run.
    m_skippedValetSetup = true;
    m_outputLines.clear();
    // A failed Valet run would otherwise pass its state on to the next page, whose sidebar row
    // would then show as failed.
    m_state = OnboardingRunState::idle;
    Q_EMIT changed();
}

void OnboardingWizardViewModel::apply(const OnboardingProgress& progress)
{
    // The progress is replaced as a whole, not merged, so a caller passes a complete one.
    m_progress = progress;
    Q_EMIT changed();
}

// Builds a complete snapshot on each call and changes no member, so it can be called after every
// changed().
OnboardingViewState OnboardingWizardViewModel::viewState() const
{
    using S = OnboardingStep;
    const OnboardingActionKind kind = currentActionKind();
    const OnboardingActionDescriptor descriptor = actionDescriptor(kind);
    const OnboardingStep step = currentStep();

    OnboardingViewState view;
    view.isShowingIntroduction = step == S::introduction;

    // The banner shows the last piece of output that holds something, redacted (the pieces are
    // read in order, so a value one of them opens is held over the next).
    std::optional<QString> lastLine;
    if (descriptor.usesStatusBanner) {
        Redaction output;
        for (const OutputLine& line : m_outputLines) {
            // A line that is empty after redaction and trimming does not replace the one before:
            // "Done" followed by a blank line still shows "Done".
            const QString trimmed = output.text(line.text).value_or(QString()).trimmed();
            if (!trimmed.isEmpty())
                lastLine = trimmed;
        }
    }
    if (descriptor.usesStatusBanner && lastLine) {
        // The second test catches a run that left its step unresolved without the state being
        // failed. It compares against the localized text, so the line must match it in full.
        const bool warning =
            m_state == OnboardingRunState::failed ||
            *lastLine == localized(QStringLiteral("onboarding_wizard.output.step_not_resolved"));
        view.statusBanner = OnboardingViewState::StatusBanner{
            *lastLine, warning ? OnboardingViewState::StatusBannerSeverity::warning
                               : OnboardingViewState::StatusBannerSeverity::info};
    }
    // Banner and terminal output exclude each other, and the banner wins.
    view.showsTerminalOutput =
        descriptor.showsTerminalOutputWhenRunning &&
        (m_state == OnboardingRunState::running || m_state == OnboardingRunState::failed) &&
        !m_outputLines.isEmpty() && !view.statusBanner;

    // The flow's baseline counts only for the completion marks. currentStep() reads the bare
    // m_progress, so the baseline cannot move the wizard past a step.
    const OnboardingProgress effective = m_progress.orWith(flow.displayBaseline);
    auto completed = [&](S s) {
        switch (s) {
        case S::introduction:
            return m_hasCompletedIntroduction;
        case S::developerTools:
            return effective.developerToolsInstalled;
        // This row needs the developer tools too: with Homebrew and its PATH in place but no
        // tools, it stays pending while the tools are the current step.
        case S::homebrew:
            return effective.developerToolsInstalled && effective.homebrewInstalled &&
                   effective.pathConfigured;
        case S::phpComposer:
            return effective.phpInstalled && effective.composerInstalled;
        case S::valet:
            return m_skippedValetSetup || (effective.valetInstalled && effective.valetTrusted);
        // The last page never counts as done; its row is pending until it becomes the current
        // step.
        case S::ready:
            return false;
        }
        return false;
    };

    const QList<std::pair<S, const char*>> steps{
        {S::introduction, "onboarding_wizard.steps.introduction"},
        {S::developerTools, "onboarding_wizard.steps.developer_tools"},
        {S::homebrew, "onboarding_wizard.steps.homebrew"},
        {S::phpComposer, "onboarding_wizard.steps.php_composer"},
        {S::valet, "onboarding_wizard.steps.valet"},
        {S::ready, "onboarding_wizard.steps.ready"}};
    for (int i = 0; i < steps.size(); ++i) {
        const S s = steps[i].first;
        StepStatus status;
        // The run state belongs to the current row alone, even if that step already counts as
        // completed. waitingForManualCompletion falls to the default and shows as active.
        if (s == step) {
            switch (m_state) {
            case OnboardingRunState::running:
                status = StepStatus::running;
                break;
            case OnboardingRunState::failed:
                status = StepStatus::failed;
                break;
            default:
                status = StepStatus::active;
            }
        } else {
            status = completed(s) ? StepStatus::completed : StepStatus::pending;
        }
        view.sidebarItems.append({s, status, localized(QString::fromLatin1(steps[i].second)), std::nullopt,
                                  i == 0, i == steps.size() - 1});
    }
    int number = 0;
    for (const IntroductionItemDescriptor& item : IntroductionItemDescriptor::all())
        view.introductionItems.append(
            {item.step, ++number, item.title, std::nullopt, item.description, completed(item.step)});

    view.introductionFooterText = localized(QStringLiteral("onboarding_wizard.intro.footer"));
    // The introduction has no number and gets its own caption. A step number of 1 with six sidebar
    // rows gives 2 and 6 for the progress text.
    view.activeStepNumber = onboardingStepNumber(step);
    // Counted as the sidebar shows the steps: the welcome is the first of its rows.
    view.currentProgressText =
        view.activeStepNumber
            ? localized(QStringLiteral("onboarding_wizard.progress.step"))
                  .arg(*view.activeStepNumber + 1)
                  .arg(view.sidebarItems.size())
            : localized(QStringLiteral("onboarding_wizard.progress.introduction"));
    view.detailTitle = descriptor.detailTitle;
    view.detailDescription = descriptor.detailDescription;
    view.primaryButtonTitle = descriptor.primaryButtonTitle;
    view.isRunning = m_state == OnboardingRunState::running;
    // Matches the guard in performPrimaryAction(), and also keeps the button from starting a
    // second run during the first.
    view.primaryButtonDisabled = !m_hasLoaded || view.isRunning;
    view.commandBlock = descriptor.commandBlock;
    view.outputLines = m_outputLines;
    view.showsSkipValetButton = step == S::valet;
    // On the last page nothing is left to skip.
    view.showsSkipButton = step != S::ready;
    view.learnMoreLink = descriptor.learnMoreLink;
    if (m_hasLoaded && !view.isRunning)
        view.focusTarget = OnboardingViewState::FocusTarget::primary;
    return view;
}
