// The onboarding wizard, the settings window and the welcome tour, on the demo machines.

#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "onboarding/settings/PreferencesWindowController.h"
#include "onboarding/welcome/WelcomeTourWindowController.h"
#include "onboarding/wizard/OnboardingWizardViewModel.h"
#include "onboarding/wizard/OnboardingWizardWindowController.h"
#include "ui/WindowCoordinator.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

namespace {
void announceWindow(QWidget* window)
{
    QTimer::singleShot(1200, window, [window] {
        std::printf("WINDOW %llu\n", static_cast<unsigned long long>(window->winId()));
        std::fflush(stdout);
    });
}

// The controllers below are not handed a container, so the shared one has to be filled before they
// are created.
void bindMachine(const QString& document)
{
    Container& container = *ProgramState::shared().container;
    container.bind(false, false);
    TestableConfigurationLoader::apply(TestableConfigurationLoader::read(document), container);
}
} // namespace

int showWizard(QApplication& app)
{
    bindMachine(QStringLiteral(":/demo-machine-without-php.json"));
    // The wizard's exit hook is replaced by one that does nothing, so that calling it does not end
    // this program. It is set before the controller exists, so no step can reach the old one.
    OnboardingWizardWindowController::exitProcess() = [](int) {};
    auto* controller = OnboardingWizardWindowController::create(OnboardingFlowDefinition::fullSetup(), false);
    auto task = controller->showModal();
    // Past the introduction, on the first step that is missing.
    QTimer::singleShot(600, controller, [controller] { controller->viewModel()->performPrimaryAction(); });
    // The step change is asked for after 600 ms and the window line comes after 1200 ms, so the id
    // is printed when the wizard has moved on.
    announceWindow(controller->window());
    return app.exec();
}

int showSettings(QApplication& app)
{
    bindMachine(TestableConfigurationLoader::demoMachine);
    PreferencesWindowController::show();
    // The window is looked up by its controller's type, so show() has to come first.
    announceWindow(WindowCoordinator::shared().window<PreferencesWindowController>());
    return app.exec();
}

int showTour(QApplication& app)
{
    bindMachine(TestableConfigurationLoader::demoMachine);
    WelcomeTourWindowController::show();
    announceWindow(WindowCoordinator::shared().window<WelcomeTourWindowController>());
    return app.exec();
}
