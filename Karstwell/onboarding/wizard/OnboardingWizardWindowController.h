#pragma once

#include "onboarding/OnboardingOutcome.h"
#include "onboarding/wizard/OnboardingModel.h"
#include "ui/KSWindowController.h"

#include <QCoroTask>
#include <QPointer>
#include <functional>

class OnboardingWizardViewModel;
class OnboardingWizardView;
class QAction;

// The onboarding wizard as an awaitable dialog: a caller runs a flow and resumes with the outcome,
// exactly once. While it is up the main menu is hidden and the view model's alerts are shown as
// sheets. Closing it unresolved ends the program (start-up) or reports a skipped wizard.
class OnboardingWizardWindowController : public KSWindowController
{
    Q_OBJECT
public:
    using Runner = std::function<QCoro::Task<OnboardingWizardOutcome>(OnboardingFlow flow,
                                                                      bool exitsApplicationOnClose)>;

    // Shows the wizard for a flow and returns its outcome. With exitsApplicationOnClose, closing
    // the window before the wizard finished ends the process with status 1.
    static QCoro::Task<OnboardingWizardOutcome> run(OnboardingFlow flow, bool exitsApplicationOnClose);
    static QCoro::Task<OnboardingWizardOutcome> run(OnboardingFlowDefinition flow,
                                                    bool exitsApplicationOnClose);
    // For tests: answers in place of the window (an empty runner brings the window back).
    static void setRunner(Runner runner);

    // Builds the controller, its view model and its window; nothing is shown yet.
    static OnboardingWizardWindowController* create(OnboardingFlowDefinition flow,
                                                    bool exitsApplicationOnClose);
    // Shows the window and resumes when the wizard ended.
    QCoro::Task<OnboardingWizardOutcome> showModal();
    // Ends the wizard with an outcome.
    void finish(OnboardingWizardOutcome outcome);

    QString windowName() const override { return QStringLiteral("OnboardingWizard"); }
    void windowWillClose() override;

    OnboardingWizardViewModel* viewModel() const { return m_viewModel; }
    OnboardingWizardView* view() const { return m_view; }
    bool exitsApplicationOnClose = true;
    bool didResolve() const { return m_didResolve; }

    void hideMainMenuItems();
    void restoreMainMenuItems();
    void showValetSudoersCleanupFailedAlert(const QString& command);

    // What ends the process when the start-up wizard is closed unresolved; tests replace it.
    static std::function<void(int)>& exitProcess();
    // The main menu's items (the application menu first); the program installs its menu bar here.
    static std::function<QList<QAction*>()>& mainMenuItems();

Q_SIGNALS:
    void resolved(OnboardingWizardOutcome outcome);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleAlert(const OnboardingAlertState& alert);

    OnboardingWizardViewModel* m_viewModel = nullptr;
    OnboardingWizardView* m_view = nullptr;
    std::function<void(OnboardingWizardOutcome)> m_onComplete;
    bool m_didResolve = false;
    bool m_closeDeferred = false;
    QList<QPointer<QAction>> m_hiddenMenuItems;
    int m_alertObserver = 0;
};
