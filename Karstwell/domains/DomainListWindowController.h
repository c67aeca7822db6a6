#pragma once

#include <functional>

// The domain list window as the rest of the program reaches it. The window installs its hooks
// here once it is built; until then show() only logs and the list is never open.
class DomainListWindowController
{
public:
    struct Hooks
    {
        // Opens the window (or brings it to the front); the flag skips the certificate prompt.
        std::function<void(bool skipCertificatePrompt)> show;
        // Whether the window is open now.
        std::function<bool()> isOpen;
        // Reloads the open list's domains in the background.
        std::function<void()> reloadDomains;
    };
    static void show(bool skipCertificatePrompt);
    static bool isOpen();
    static void reloadDomains();
    static void setHooks(Hooks hooks);
};
