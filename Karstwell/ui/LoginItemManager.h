#pragma once

// Registers the program to start when the user logs in, or stops that.
class LoginItemManager
{
public:
    static bool isEnabled();
    // Both throw platform::Error unchanged when the registration cannot be changed.
    static void enable();
    static void disable();
};
