#pragma once

#include <functional>

// The PHP management windows as the rest of the program opens them. Each show() opens its window,
// or brings the open one to the front; the window installs itself with setPresenter. Until a
// window is built, show() says so in the log and opens nothing.
class PhpVersionManagerWindowController
{
public:
    static void show();
    static void setPresenter(std::function<void()> presenter);
};

class PhpExtensionManagerWindowController
{
public:
    static void show();
    static void setPresenter(std::function<void()> presenter);
};

// The environment doctor's warnings.
class PhpDoctorWindowController
{
public:
    static void show();
    static void setPresenter(std::function<void()> presenter);
};

// The php.ini limits editor.
class PhpConfigManagerWindowController
{
public:
    static void show();
    static void setPresenter(std::function<void()> presenter);
};
