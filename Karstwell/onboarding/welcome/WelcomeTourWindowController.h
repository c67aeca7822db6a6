#pragma once

#include "ui/KSWindowController.h"

#include <functional>

// The one-page window that greets a new user on the first launch and explains what the program
// does from the menu bar. Items that need Valet are dimmed while Valet is not installed.
class WelcomeTourWindowController : public KSWindowController
{
    Q_OBJECT
public:
    // Opens the tour or brings it to the front, centred 70 points above the middle.
    static void show();
    // For tests: answers in place of the window (an empty presenter brings the window back).
    static void setPresenter(std::function<void()> presenter);
    // Called when the tour is closed with its button on the first launch, once per run: the
    // program starts its first update check there.
    static std::function<void()> onFirstClose;

    static WelcomeTourWindowController* create();
    // The tour's close button: closes and forgets the window, then, on the first launch, starts
    // the first update check once.
    static void closeFromButton();
    // For tests: allows the first-close action again.
    static void resetForTesting();

    QString windowName() const override { return QStringLiteral("WelcomeTour"); }
};
