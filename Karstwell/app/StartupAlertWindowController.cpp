/*
 * Shows the start-up alert in its own window and turns the user's choice into the result of a
 * coroutine. presentAlert() builds the controller, view model and window, and showModal() waits
 * for the resolved signal. Every decision, including a closed window, goes through the onComplete
 * handler that present() installs, and didResolve lets only the first one count.
 */
#include "app/StartupAlertWindowController.h"

#include "KwAlert/KwAlert.h"
#include "app/ProcessExit.h"
#include "app/Startup.h"
#include "app/StartupAlertView.h"
#include "app/StartupAlertViewModel.h"
#include "ui/OpenWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoroSignal>
#include <QScreen>
#include <QVBoxLayout>

namespace {
StartupAlertWindowController*& currentSlot()
{
    // Returned by reference, so the callers can both read and assign the one shared pointer.
    static StartupAlertWindowController* current = nullptr;
    return current;
}

// The alert's window: it has no close button, and a close by the system counts as retry.
class StartupAlertWindow : public QWidget
{
public:
    explicit StartupAlertWindow(std::function<void()> onClose) : m_onClose(std::move(onClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Also reached when the controller closes the window after a decision, so the callback has
        // to cope with both cases.
        QWidget::closeEvent(event);
        if (m_onClose)
            m_onClose();
    }

private:
    std::function<void()> m_onClose;
};
} // namespace

StartupAlertWindowController::StartupAlertWindowController() = default;

StartupAlertWindowController::~StartupAlertWindowController()
{
    // Cleared only if it still points here, so another controller that has taken the slot keeps
    // it.
    if (currentSlot() == this)
        currentSlot() = nullptr;
}

StartupAlertWindowController* StartupAlertWindowController::current()
{
    return currentSlot();
}

QCoro::Task<EnvironmentAlertOutcome> StartupAlertWindowController::presentAlert(EnvironmentCheck check)
{
    // The watchdog stays quiet while the user reads this alert and for the rest of this run.
    if (Startup::startupTimer)
        Startup::startupTimer->stop();

    if (check.requiresAppRestart) {
        KwAlert()
            .withInformation(check.titleText, check.subtitleText, check.descriptionText)
            .withPrimary(check.buttonText, [](KwAlertVC&) { ProcessExit::terminate(1); })
            .show(KwAlertUrgency::bringToFront);
    }

    auto controller = std::make_unique<StartupAlertWindowController>();
    // The controller owns the view model as its QObject parent. The check is copied because its
    // title is still needed for the window below.
    controller->viewModel = new StartupAlertViewModel(check, controller.get());
    QPointer<StartupAlertWindowController> guard(controller.get());
    auto* window = new StartupAlertWindow([guard] {
        if (guard)
            guard->windowClosed();
    });
    window->setWindowTitle(check.titleText);
    // CustomizeWindowHint drops the default decorations, leaving just the title and the minimize
    // button named here.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    window->setObjectName(windowName());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StartupAlertView(controller->viewModel, window));
    window->adjustSize();
    controller->m_window.reset(window);
    // The controller lives in this coroutine's frame, so it and its view model last until the
    // outcome is there.
    co_return co_await controller->showModal();
}

QCoro::Task<EnvironmentAlertOutcome> StartupAlertWindowController::showModal()
{
    present();
    // present() may have settled the outcome already. Waiting then would never end, since no
    // signal follows.
    if (!m_hasOutcome)
        co_await qCoro(this, &StartupAlertWindowController::resolved);
    co_return m_outcome;
}

void StartupAlertWindowController::present()
{
    if (!viewModel) {
        m_hasOutcome = true;
        m_outcome = EnvironmentAlertOutcome::shouldRetryStartup;
        return;
    }
    const QPointer<StartupAlertWindowController> self(this);
    viewModel->onComplete = [self](EnvironmentAlertOutcome outcome) {
        if (!self || self->didResolve)
            return;
        // Set before close(), which leads to windowClosed(); otherwise that would report a retry
        // of its own. The outcome is stored before the signal because showModal() reads it when it
        // resumes.
        self->didResolve = true;
        self->m_hasOutcome = true;
        self->m_outcome = outcome;
        if (self->m_window)
            self->m_window->close();
        Q_EMIT self->resolved(outcome);
    };
    currentSlot() = this;
    QWidget* window = m_window.get();
    if (!window)
        return;
    OpenWindows::shared().registerWindow(windowName());
    window->show();
    // Done after show(), when the frame can be part of the size. With 1920 by 1080 available from
    // 0,0 and a frame of 520 by 400, the window goes to x 700 and y 270, which is 70 above the
    // middle.
    if (QScreen* screen = window->screen()) {
        const QRect visible = screen->availableGeometry();
        const QSize size = window->frameGeometry().size();
        window->move(visible.x() + (visible.width() - size.width()) / 2,
                     visible.y() + (visible.height() - size.height()) / 2 - 70);
    }
    window->raise();
    window->activateWindow();
}

void StartupAlertWindowController::windowClosed()
{
    // Undoes the registration made in present(), whichever way the window was closed.
    OpenWindows::shared().removeWindow(windowName());
    if (currentSlot() == this)
        currentSlot() = nullptr;
    // Closed before a decision (Alt+F4, the window manager): taken as retry, which leads to the
    // cannot-start alert rather than ending the program unasked.
    if (!didResolve && viewModel && viewModel->onComplete)
        viewModel->onComplete(EnvironmentAlertOutcome::shouldRetryStartup);
}
