#pragma once

#include "KwAlert/KwAlertUrgency.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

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

// A modal alert built by chained calls, each returning the same alert:
//   KwAlert().withInformation(...).withPrimary(...).show(KwAlertUrgency::bringToFront);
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

    // An empty description hides the description label.
    KwAlert& withInformation(const QString& title, const QString& subtitle, const QString& description);
    KwAlert& withPrimary(const QString& text, Action action = closeWith(firstButton));
    // Nothing changes when the condition is false. A button without an action stays hidden.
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
    // Like show, with the response code the alert was closed with.
    int runModal(KwAlertUrgency urgency);

    // The action most buttons want: close the alert with the given response code.
    static Action closeWith(int responseCode);

    // The one seam through which tests answer alerts, so that none waits on a window. An empty
    // function removes the presenter. In a test run (KARSTWELL_TEST_RUN set) without a presenter, showing an
    // alert stops the process instead of opening a window nobody will close.
    static void setPresenterForTesting(KwAlertPresenter presenter);

    const KwAlertRequest& request() const;

private:
    struct Button
    {
        QString text;
        Action action;
    };
    struct State;
    std::unique_ptr<State> d;
};

// The alert's controller as button actions see it.
class KwAlertVC
{
public:
    virtual ~KwAlertVC() = default;
    // Closes the alert window and ends its modal run with the given response code.
    virtual void close(int responseCode) = 0;
};
