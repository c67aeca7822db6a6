/*
 * Shows the welcome tour in a fixed-size window and runs a one-time callback when its button
 * closes it on the first launch. show() first offers the request to a presenter, if one is set;
 * otherwise it reuses the controller registered with WindowCoordinator and calls create() when
 * there is none. The presenter and the first-close flag are function-local statics, so they are
 * shared by the whole process.
 */
#include "onboarding/welcome/WelcomeTourWindowController.h"

#include "KwAlert/KwAlert.h"
#include "core/settings/Localization.h"
#include "core/settings/Stats.h"
#include "onboarding/welcome/WelcomeTourView.h"
#include "ui/WindowCoordinator.h"

#include <QVBoxLayout>

namespace {
std::function<void()>& presenterSlot()
{
    static std::function<void()> presenter;
    return presenter;
}
bool& firstCloseDone()
{
    static bool done = false;
    return done;
}
} // namespace

std::function<void()> WelcomeTourWindowController::onFirstClose;

void WelcomeTourWindowController::setPresenter(std::function<void()> presenter)
{
    presenterSlot() = std::move(presenter);
}

void WelcomeTourWindowController::resetForTesting()
{
    firstCloseDone() = false;
}

WelcomeTourWindowController* WelcomeTourWindowController::create()
{
    auto* controller = new WelcomeTourWindowController;
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                            Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
    window->setObjectName(QStringLiteral("WelcomeTourWindow"));
    window->setWindowTitle(localized(QStringLiteral("welcome_tour.welcome")));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WelcomeTourView(window));
    // The size hint comes from the layout, so the view must be added first; the content then
    // decides the fixed size.
    window->setFixedSize(window->sizeHint());
    controller->setWindow(window);
    WindowCoordinator::shared().setController(controller);
    return controller;
}

void WelcomeTourWindowController::show()
{
    // Works on a copy, so a presenter that calls setPresenter() does not destroy the function
    // being run.
    if (auto presenter = presenterSlot()) {
        presenter();
        return;
    }
    WindowCoordinator& coordinator = WindowCoordinator::shared();
    if (!coordinator.controller<WelcomeTourWindowController>())
        create();
    if (auto* controller = coordinator.bringToFront<WelcomeTourWindowController>())
        if (controller->window())
            KwAlert::centreRaised(controller->window(), 70);
}

void WelcomeTourWindowController::closeFromButton()
{
    WindowCoordinator::shared().close<WelcomeTourWindowController>();
    // The start-up skips the update check on the very first launch; closing the tour starts it,
    // once per run.
    if (Stats::integer(Stats::key(InternalStats::launchCount)) == 1 && !firstCloseDone()) {
        // Set before the callback, so a close triggered from inside it cannot start the action
        // twice.
        firstCloseDone() = true;
        if (onFirstClose)
            onFirstClose();
    }
}
