/*
 * Extends the base controller's show and close steps to keep the shared register of open windows
 * current.
 */
#include "ui/KSWindowController.h"

#include "ui/OpenWindows.h"

void KSWindowController::showWindow()
{
    WindowController::showWindow();
    OpenWindows::shared().registerWindow(windowName());
}

void KSWindowController::windowWillClose()
{
    OpenWindows::shared().removeWindow(windowName());
}
