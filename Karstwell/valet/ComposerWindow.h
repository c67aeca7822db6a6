#pragma once

#include "core/Durations.h"
#include "core/settings/Preferences.h"
#include "valet/ComposerProgressWindow.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Container;

// Runs Composer's global update with its output shown live, then reports success or failure.
// Made with std::make_shared for one run; the run keeps the object alive until it has ended.
// Main thread.
class ComposerWindow : public std::enable_shared_from_this<ComposerWindow>
{
public:
    using Completion = std::function<void(bool succeeded)>;
    using Notifier =
        std::function<void(const QString& title, const QString& body, PreferenceName preference)>;

    explicit ComposerWindow(Container* container);
    ~ComposerWindow();
    Container* container;

    std::optional<bool> shouldNotify;
    Completion completion;
    std::shared_ptr<ComposerProgressWindow> window;

    // Returns at once; the update goes on in the background. Without Composer an alert says so
    // and the completion hears of the failure at once.
    void updateGlobalDependencies(bool notify, Completion completion);
    QCoro::Task<> performUpdate();
    // Throws ShellError when the run outlasts its time-out.
    QCoro::Task<> runGlobalUpdate();

    // The interface kit installs how progress windows and notifications are shown.
    static void setWindowFactory(ComposerProgressWindowFactory factory);
    static void setNotifier(Notifier notifier);

    static constexpr Seconds timeout = 300s;

private:
    QCoro::Task<> presentSuccess();
    void presentFailure();
    void setBusy(bool busy);
};
