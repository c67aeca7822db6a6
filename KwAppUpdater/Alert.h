#pragma once

#include <QString>
#include <functional>

namespace KwAppUpdater {

// The self-updater's error alert: "<app> could not be updated." with the description and OK.
class Alert
{
public:
    static QString appName;
    // Shows the alert on the main thread and returns when OK is pressed; quits the program
    // afterwards when asked.
    static void show(const QString& description, bool shouldQuit);
    // What quitting means; the program's event loop by default (tests keep their own running).
    static std::function<void()> quitAction;
};

} // namespace KwAppUpdater
