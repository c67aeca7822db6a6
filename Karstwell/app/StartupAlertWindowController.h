#pragma once

#include "app/EnvironmentCheck.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

class StartupAlertViewModel;

// The window that shows one failed start-up check until the user decides what happens.
class StartupAlertWindowController : public QObject
{
    Q_OBJECT
public:
    StartupAlertWindowController();
    ~StartupAlertWindowController() override;

    static QString windowName() { return QStringLiteral("StartupAlert"); }

    // Shows the failed check and returns the decision. A check that needs a restart gets a plain
    // alert whose only button quits.
    static QCoro::Task<EnvironmentAlertOutcome> presentAlert(EnvironmentCheck check);

    // Shows the window and returns the first decision.
    QCoro::Task<EnvironmentAlertOutcome> showModal();

    StartupAlertViewModel* viewModel = nullptr;
    bool didResolve = false;
    QWidget* window() const { return m_window.get(); }

    // The window currently open, if any (for tests and the screenshots).
    static StartupAlertWindowController* current();

Q_SIGNALS:
    void resolved(EnvironmentAlertOutcome outcome);

private:
    void present();
    void windowClosed();
    std::unique_ptr<QWidget> m_window;
    bool m_hasOutcome = false;
    EnvironmentAlertOutcome m_outcome = EnvironmentAlertOutcome::shouldRetryStartup;
};
