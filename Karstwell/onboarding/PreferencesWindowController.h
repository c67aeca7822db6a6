#pragma once

#include <functional>

// The settings window as the rest of the program opens it. The window installs itself with
// setPresenter; until then show() only logs.
class PreferencesWindowController
{
public:
    static void show();
    static void setPresenter(std::function<void()> presenter);
};
