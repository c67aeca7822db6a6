#pragma once

#include "ui/Alert.h"
#include "ui/WindowCoordinator.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

class BlockingOverlayView;
class QFrame;
class QLabel;
class QVBoxLayout;
class Suspendable;
class QWidget;

// What the management windows share: how a window is shown once per controller class, the sheets
// their models ask for, and the heading every one of them starts with.
namespace windows {

// A one-button sheet: the texts are already localised; the answer is ignored.
struct AlertRequest
{
    QString title;
    QString description;
    QString button;
    Alert::Style style = Alert::Style::critical;
};

// A confirmation with a destructive first button and, when its text is not empty, a second one.
struct ConfirmationRequest
{
    QString title;
    QString description;
    QString button;
    QString cancel;
};

// The removal question of a key family ("phpextman", "varozu"): its title and description name
// what goes, its first button removes, the second cancels.
ConfirmationRequest removalQuestion(const QString& family, const QString& name);

using AlertPresenter = std::function<void(const AlertRequest&)>;
// Calls the continuation only when the user picks the first button.
using ConfirmationPresenter = std::function<void(const ConfirmationRequest&, std::function<void()>)>;

// Sheets on the window registered for T; dropped while none is registered or it has no window.
// Shows the alert as a sheet of the window, one sheet at a time: an alert that comes while
// another is up waits until that one is closed, and one that says the same as the alert shown
// or waiting is dropped.
void presentQueuedAlert(QWidget* window, const AlertRequest& request);

template <typename T> AlertPresenter sheetAlerts()
{
    return [](const AlertRequest& request) {
        QWidget* window = WindowCoordinator::shared().window<T>();
        if (!window)
            return;
        presentQueuedAlert(window, request);
    };
}

template <typename T> ConfirmationPresenter sheetConfirmations()
{
    return [](const ConfirmationRequest& request, std::function<void()> onConfirm) {
        QWidget* window = WindowCoordinator::shared().window<T>();
        if (!window)
            return;
        Alert::confirm(window, request.title, request.description, request.button, request.cancel,
                       Alert::Style::warning, true, std::move(onConfirm));
    };
}

// Builds T's controller when none is registered, brings its window to the front, and places it
// with the controller's own placement. Returns the controller.
template <typename T> T* showOnce(const std::function<void()>& create, const std::function<void(T*)>& place)
{
    WindowCoordinator& coordinator = WindowCoordinator::shared();
    if (!coordinator.controller<T>())
        create();
    T* controller = coordinator.bringToFront<T>();
    if (controller && place)
        place(controller);
    return controller;
}

// Centred horizontally on the window's screen and 70 points above its middle.
void placeNearTop(QWidget* window);

// The window heading: a symbol drawn in a colour, and two texts beside it (the first may be bold).
QWidget* makeHeader(const QString& symbol, const QColor& color, const QString& first, const QString& second,
                    bool firstBold, bool secondGrey, QWidget* parent);

// The watcher on Homebrew's bin folder, when the program has one: the program installs the
// getter. The managers mute it, and the configuration watcher, while an operation runs.
std::function<std::shared_ptr<Suspendable>()>& homebrewWatcherSource();
QCoro::Task<> suspendWatchers();
// Points the configuration watcher at the active PHP again (the program installs it).
std::function<QCoro::Task<>(bool forceReload)>& configWatcherHandler();
QCoro::Task<> resumeWatchers();

// The last two lines of a command's output (fewer when it printed less), joined by a line feed,
// redacted as the log is (core/Redaction.h).
QString lastLines(const QStringList& log);

// A thin horizontal line between sections.
QFrame* divider(QWidget* parent);

// A scrolling column of rows under a busy overlay; the overlay is what goes into the layout.
struct OverlaidList
{
    BlockingOverlayView* overlay = nullptr;
    QVBoxLayout* rows = nullptr;
};
OverlaidList makeOverlaidList(const QString& objectName, QWidget* parent);
// Removes (and deletes) every item of the layout.
void clearLayout(QVBoxLayout* layout);
// The widgets of the layout, in order.
QList<QWidget*> widgetsOf(const QVBoxLayout* layout);

// A shell line's output as a user may see it: redacted as the log is (core/Redaction.h).
QString redacted(const QString& text);

} // namespace windows
