#pragma once

#include "ui/WindowController.h"

// The base of the controllers whose windows count among the program's open windows: while the
// window is shown its name is registered with App, which keeps the program a regular application.
class KSWindowController : public WindowController
{
    Q_OBJECT
public:
    using WindowController::WindowController;

    // The name the window is registered under; every concrete controller has its own.
    virtual QString windowName() const = 0;

    // Shows the window, then registers its name.
    void showWindow() override;
    // Removes the name. A subclass that replaces this removes the name itself.
    void windowWillClose() override;
};
