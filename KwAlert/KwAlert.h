#pragma once

#include "KwAlert/KwAlertUrgency.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QAbstractButton;
class QDialog;
class QLabel;
class QPushButton;
class QSpacerItem;
class KwAlertVC;

// What an alert would show: the presenter of a test receives this instead of a window.
struct KwAlertRequest
{
    QString title;
    QString subtitle;
    QString description;
    QString primary;
    // Present only for buttons that are visible (set, and with an action).
    std::optional<QString> secondary;
    std::optional<QString> tertiary;
    KwAlertUrgency urgency = KwAlertUrgency::none;
};

// Answers an alert in place of the user: gets what the alert shows and returns the response code
// of the button it "presses" (1000 first, 1001 second, 1002 third; other codes pass through).
using KwAlertPresenter = std::function<int(const KwAlertRequest&)>;

// An alert that cannot be shown: there is no display to show it on.
class KwAlertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A modal alert built by chained calls, each returning the same alert:
//   KwAlert().withInformation(...).withPrimary(...).show(KwAlertUrgency::bringToFront);
// It shows the application's icon, a title, a subtitle, an optional description and up to three
// buttons, each running the caller's action.
class KwAlert
{
public:
    using Action = std::function<void(KwAlertVC&)>;

    static constexpr int firstButton = 1000;
    static constexpr int secondButton = 1001;
    static constexpr int thirdButton = 1002;

    KwAlert();
    ~KwAlert();
    KwAlert(KwAlert&&) noexcept;
    KwAlert& operator=(KwAlert&&) noexcept;

    // An empty description hides the description label and closes the gap above the buttons.
    KwAlert& withInformation(const QString& title, const QString& subtitle, const QString& description);
    KwAlert& withPrimary(const QString& text, Action action = closeWith(firstButton));
    // Nothing changes when the condition is false. A button without an action stays hidden; an
    // empty action replaces an earlier one.
    KwAlert& withSecondary(bool condition, const QString& text, Action action = closeWith(secondButton));
    // An empty title gives the button the look of a help button.
    KwAlert& withTertiary(bool condition, const QString& text, Action action = closeWith(thirdButton));
    KwAlert& withSecondary(const QString& text, Action action = closeWith(secondButton))
    {
        return withSecondary(true, text, std::move(action));
    }
    KwAlert& withTertiary(const QString& text, Action action = closeWith(thirdButton))
    {
        return withTertiary(true, text, std::move(action));
    }

    // Runs the alert modally and returns when it is closed; the response is dropped.
    void show(KwAlertUrgency urgency);
    // Like show, true when the alert was closed with the first button's response code.
    bool didSelectPrimary(KwAlertUrgency urgency);
    // Shows the alert as a modal window near the top of the screen and returns the response code
    // an action closed it with. A menu-bar-only program is a regular one while it is open. Throws
    // KwAlertError when there is no display.
    int runModal(KwAlertUrgency urgency);
    // Shows the alert as a sheet of the parent window and returns at once; the completion gets the
    // response. Urgency and activation policy stay as they are. No parent: nothing happens.
    void presentAsSheet(QWidget* parent, std::function<void(int)> completion = {});

    // The action most buttons want: close the alert with the given response code.
    static Action closeWith(int responseCode);

    // The one seam through which tests answer alerts, so that none waits on a window. An empty
    // function removes the presenter.
    static void setPresenterForTesting(KwAlertPresenter presenter);
    // Set by a harness that runs without anyone at the screen: an alert shown without a presenter
    // or a window observer stops the process instead of opening a window nobody will close. Off
    // in the program.
    static void setStopsWithoutPresenter(bool stops);
    // For tests of the window itself: the real window is shown (offscreen) and the observer is
    // called once it is up, from the modal loop, so that it can press its buttons.
    static void setWindowObserverForTesting(std::function<void(KwAlertVC&)> observer);

    // How the host program switches between menu-bar only and regular (this package knows nothing
    // of the host). Without hooks the policy is left alone.
    static void setActivationPolicyHooks(std::function<bool()> isAccessory, std::function<void(bool accessory)> setAccessory);

    const KwAlertRequest& request() const;
    // The alert's window and its content, made when first asked for.
    QDialog* windowController();
    KwAlertVC* viewController();

    // Where a window of the given size goes in the usable area of a screen: centred, raised by the
    // offset.
    static void centreRaised(QWidget* window, int offset);

private:
    struct State;
    std::shared_ptr<State> d;
};

// The content of the alert window: the icon, the three texts, the three buttons and their actions.
class KwAlertVC : public QWidget
{
    Q_OBJECT
public:
    explicit KwAlertVC(QWidget* parent = nullptr);

    QLabel* labelTitle = nullptr;
    QLabel* labelSubtitle = nullptr;
    QLabel* labelDescription = nullptr;
    QPushButton* buttonPrimary = nullptr;
    QPushButton* buttonSecondary = nullptr;
    QPushButton* buttonTertiary = nullptr;
    QLabel* imageView = nullptr;
    // The gap between the description and the buttons.
    QSpacerItem* primaryButtonTopMargin = nullptr;

    KwAlert::Action actionPrimary = [](KwAlertVC&) {};
    std::optional<KwAlert::Action> actionSecondary;
    std::optional<KwAlert::Action> actionTertiary;

    // Closes the alert window and ends its modal run with the response code.
    virtual void close(int responseCode);
    using QWidget::close;

    void primaryButtonAction();
    // Without an action: closes with the second button's code.
    void secondaryButtonAction();
    void tertiaryButtonAction();

    // Before each showing: the icon, and only the buttons that have an action.
    void viewWillAppear();
    // Once shown: the first button takes the focus.
    void viewDidAppear();

    // The code the alert was closed with, once it was.
    std::optional<int> response;
    // Ends the modal run (or the sheet) with the code.
    std::function<void(int)> endModal;
};
