/*
 * Turns the wizard window into a coroutine that a caller can await. run() hands over to a set
 * runner, or builds a controller with create(), awaits showModal() and schedules the deletion.
 * finish() detaches the alert observer, restores the menu and calls the callback that showModal()
 * installed, which sets m_didResolve, closes the window and emits resolved() to wake showModal().
 * Once m_didResolve is set it is not reset, and later closes, alerts and outcomes have no effect.
 * A close during a privileged step is held back until the view model emits runFinished().
 */
#include "onboarding/wizard/OnboardingWizardWindowController.h"

#include "KwAlert/KwAlert.h"
#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/settings/Localization.h"
#include "onboarding/wizard/OnboardingStepRunner.h"
#include "onboarding/wizard/OnboardingWizardView.h"
#include "onboarding/wizard/OnboardingWizardViewModel.h"
#include "ui/OpenWindows.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoroSignal>
#include <QVBoxLayout>
#include <cstdlib>

namespace {
OnboardingWizardWindowController::Runner& runnerSlot()
{
    // Built at first use and empty until setRunner() is called, which makes run() open the real
    // window.
    static OnboardingWizardWindowController::Runner runner;
    return runner;
}
} // namespace

// Returns the stored function itself, so assigning to the result replaces it for the whole
// process.
std::function<void(int)>& OnboardingWizardWindowController::exitProcess()
{
    static std::function<void(int)> exit = [](int status) { std::exit(status); };
    return exit;
}

std::function<QList<QAction*>()>& OnboardingWizardWindowController::mainMenuItems()
{
    // Yields no items by default, so hideMainMenuItems() has nothing to hide until a provider is
    // installed.
    static std::function<QList<QAction*>()> items = [] { return QList<QAction*>{}; };
    return items;
}

void OnboardingWizardWindowController::setRunner(Runner runner)
{
    runnerSlot() = std::move(runner);
}

QCoro::Task<OnboardingWizardOutcome> OnboardingWizardWindowController::run(OnboardingFlow flow,
                                                                           bool exitsApplicationOnClose)
{
    // The runner is copied into the coroutine frame and stays valid during the await, even if
    // setRunner() changes the slot meanwhile.
    if (Runner runner = runnerSlot())
        co_return co_await runner(flow, exitsApplicationOnClose);
    co_return co_await run(flow == OnboardingFlow::fullSetup ? OnboardingFlowDefinition::fullSetup()
                                                             : OnboardingFlowDefinition::valetInstall(),
                           exitsApplicationOnClose);
}

QCoro::Task<OnboardingWizardOutcome> OnboardingWizardWindowController::run(OnboardingFlowDefinition flow,
                                                                           bool exitsApplicationOnClose)
{
    OnboardingWizardWindowController* controller = create(flow, exitsApplicationOnClose);
    const OnboardingWizardOutcome outcome = co_await controller->showModal();
    // Deletion is left to the event loop, because this line can be reached from inside the
    // controller's own resolved() signal. The view model is a child of the controller and goes
    // with it.
    controller->deleteLater();
    co_return outcome;
}

OnboardingWizardWindowController* OnboardingWizardWindowController::create(OnboardingFlowDefinition flow,
                                                                           bool exitsApplicationOnClose)
{
    auto* controller = new OnboardingWizardWindowController;
    controller->exitsApplicationOnClose = exitsApplicationOnClose;
    controller->m_viewModel =
        new OnboardingWizardViewModel(ProgramState::shared().container.get(), flow, controller);
    // With CustomizeWindowHint only the listed title bar parts are requested, so there is no close
    // button among them. A close can still arrive by other ways, which eventFilter() and
    // windowWillClose() handle.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                                            Qt::CustomizeWindowHint);
    window->setObjectName(QStringLiteral("OnboardingWizardWindow"));
    window->setWindowTitle(localized(QStringLiteral("onboarding_wizard.title")));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    controller->m_view = new OnboardingWizardView(controller->m_viewModel, QSize(720, 500), window);
    layout->addWidget(controller->m_view);
    // Fixed only once the view is in the layout, since the size hint is computed from it.
    window->setFixedSize(window->sizeHint());
    controller->setWindow(window);
    return controller;
}

QCoro::Task<OnboardingWizardOutcome> OnboardingWizardWindowController::showModal()
{
    if (!m_viewModel)
        co_return OnboardingWizardOutcome::skipped;
    QPointer<OnboardingWizardWindowController> self(this);
    std::optional<OnboardingWizardOutcome> result;
    // Writes into a local of this coroutine's frame. The guard lets only the first outcome
    // through, so a later call returns before it touches that local.
    m_onComplete = [this, &result](OnboardingWizardOutcome outcome) {
        if (m_didResolve)
            return;
        // Set before close(): windowWillClose() would otherwise take this for an unfinished wizard
        // and quit the program or report a skip.
        m_didResolve = true;
        result = outcome;
        close();
        Q_EMIT resolved(outcome);
    };
    m_viewModel->onComplete = [self](OnboardingWizardOutcome outcome) {
        if (self)
            self->finish(outcome);
    };
    // Alerts are queued instead of handled in place. observeAlerts() may call the observer before
    // it returns, when m_alertObserver is still 0 and handleAlert() would drop the alert.
    m_alertObserver = m_viewModel->observeAlerts([self](const OnboardingAlertState& alert) {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self, alert] {
                    if (self)
                        self->handleAlert(alert);
                },
                Qt::QueuedConnection);
    });
    hideMainMenuItems();
    showWindow();
    if (window()) {
        KwAlert::centreRaised(window(), 70);
        window()->activateWindow();
        window()->raise();
    }
    // If the outcome came while the window was being shown, resolved() has already been emitted
    // and a wait for it would not end.
    if (!m_didResolve)
        co_await qCoro(this, &OnboardingWizardWindowController::resolved);
    // The result stays empty when the wizard had already resolved before this call.
    co_return result.value_or(OnboardingWizardOutcome::skipped);
}

// May be called more than once: the second time the observer id is 0, the list of hidden items is
// empty and the callback returns at its guard.
void OnboardingWizardWindowController::finish(OnboardingWizardOutcome outcome)
{
    // The observer goes first, so an alert that is still queued finds m_alertObserver at 0 and is
    // dropped.
    if (m_viewModel && m_alertObserver) {
        m_viewModel->stopObservingAlerts(m_alertObserver);
        m_alertObserver = 0;
    }
    // The menu is back before the callback wakes the awaiting caller.
    restoreMainMenuItems();
    if (m_onComplete)
        m_onComplete(outcome);
}

void OnboardingWizardWindowController::handleAlert(const OnboardingAlertState& alert)
{
    // This call was queued, so the wizard may have ended since the alert was published.
    if (m_didResolve || !m_alertObserver)
        return;
    using Kind = OnboardingAlertState::Kind;
    // Only two kinds become sheets here. The skip confirmations stay pending in the view model
    // until confirmAlert() or clearAlert().
    if (alert.kind == Kind::developerToolsIncomplete) {
        // Cleared before the sheet opens, so an observer registered later does not get the same
        // alert again.
        m_viewModel->clearAlert();
        if (!window())
            return;
        KwAlert()
            .withInformation(
                localized(QStringLiteral("onboarding_wizard.alert.developer_tools_incomplete.title")),
                localized(QStringLiteral("onboarding_wizard.alert.developer_tools_incomplete.subtitle")),
                localized(QStringLiteral("onboarding_wizard.alert.developer_tools_incomplete.description")))
            .withPrimary(localized(QStringLiteral("generic.ok")))
            .withSecondary(
                true,
                localized(QStringLiteral("onboarding_wizard.alert.developer_tools_incomplete.copy_command")),
                [](KwAlertVC& vc) {
                    // copyToPasteboard() returns the function that copies, hence the second pair
                    // of parentheses.
                    OnboardingStepRunner::copyToPasteboard()(
                        QStringLiteral("/usr/bin/xcode-select --install"));
                    vc.close(KwAlert::secondButton);
                })
            .presentAsSheet(window());
    } else if (alert.kind == Kind::valetSudoersCleanupFailed) {
        m_viewModel->clearAlert();
        showValetSudoersCleanupFailedAlert(alert.command);
    }
}

// The command appears in the description and is captured by value for the copy button, which can
// be pressed after this method has returned.
void OnboardingWizardWindowController::showValetSudoersCleanupFailedAlert(const QString& command)
{
    if (!window())
        return;
    KwAlert()
        .withInformation(
            localized(QStringLiteral("onboarding_wizard.alert.valet_sudoers_cleanup_failed.title")),
            localized(QStringLiteral("onboarding_wizard.alert.valet_sudoers_cleanup_failed.subtitle")),
            localized(QStringLiteral("onboarding_wizard.alert.valet_sudoers_cleanup_failed.description"))
                .arg(command))
        .withPrimary(localized(QStringLiteral("generic.ok")))
        .withSecondary(
            true,
            localized(QStringLiteral("onboarding_wizard.alert.valet_sudoers_cleanup_failed.copy_command")),
            [command](KwAlertVC& vc) {
                OnboardingStepRunner::copyToPasteboard()(command);
                vc.close(KwAlert::secondButton);
            })
        .presentAsSheet(window());
}

void OnboardingWizardWindowController::hideMainMenuItems()
{
    // The list is the record of what to restore, so a repeated call leaves it alone while it holds
    // anything.
    if (!m_hiddenMenuItems.isEmpty())
        return;
    // Only what shows now: a menu start-up hid for its own reason (Sites without Valet) stays
    // hidden when the wizard puts the menu back.
    const QList<QAction*> items = mainMenuItems()();
    // Starts at 1 to leave the application menu visible. With the items App, Sites (hidden) and
    // Edit (visible), only Edit is recorded and hidden.
    for (int i = 1; i < items.size(); ++i) {
        if (!items[i]->isVisible())
            continue;
        m_hiddenMenuItems.append(items[i]);
        items[i]->setVisible(false);
    }
}

void OnboardingWizardWindowController::restoreMainMenuItems()
{
    // An action deleted in the meantime reads as null and is passed over.
    for (const QPointer<QAction>& item : m_hiddenMenuItems)
        if (item)
            item->setVisible(true);
    m_hiddenMenuItems.clear();
}

// Holds back a close of the wizard's own window only. ignore() keeps the window open, and
// returning true stops the event before the base class sees it.
bool OnboardingWizardWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // A privileged step is not cut off halfway: the window stays until the step and its clean-up
    // have ended, then closes as asked.
    if (watched == window() && event->type() == QEvent::Close && !m_didResolve && m_viewModel &&
        m_viewModel->isRunning() && OnboardingStepRunner::privilegedStepInFlight()) {
        event->ignore();
        // Further close attempts during the same step are held back too, but add no second
        // connection, so a single close follows.
        if (!m_closeDeferred) {
            m_closeDeferred = true;
            Log::info(QStringLiteral(
                "The onboarding wizard closes once the Valet installation step has cleaned up."));
            QPointer<OnboardingWizardWindowController> self(this);
            connect(
                m_viewModel, &OnboardingWizardViewModel::runFinished, this,
                [self] {
                    // The flag is reset before close(), so that a close held back during a later
                    // step can be deferred anew.
                    if (self && self->m_closeDeferred) {
                        self->m_closeDeferred = false;
                        self->close();
                    }
                },
                Qt::SingleShotConnection);
        }
        return true;
    }
    return KSWindowController::eventFilter(watched, event);
}

void OnboardingWizardWindowController::windowWillClose()
{
    // Done for every close, also one that follows an outcome; the rest concerns only a wizard
    // closed without one.
    OpenWindows::shared().removeWindow(windowName());
    if (m_didResolve)
        return;
    if (exitsApplicationOnClose) {
        Log::info(QStringLiteral("The onboarding wizard was closed before it finished; quitting."));
        // The default does not return, but a replacement may. The wizard then stays unresolved,
        // because finish() is not reached.
        exitProcess()(1);
        return;
    }
    // Resumes the caller of showModal() with skipped.
    finish(OnboardingWizardOutcome::skipped);
}
