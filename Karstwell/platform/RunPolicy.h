#pragma once

#include <QString>

#include <optional>

namespace platform {

// What this run may do beyond its own process: start other programs, post to the desktop, keep
// the user's settings and the session log, ask for administrator rights, show alerts of its own
// accord. The program runs with the defaults (everything allowed). A harness that drives the
// program's code inside its own process installs `contained()` at its start, and switches single
// rules back on to check the program's own road.
struct RunPolicy
{
    bool startsOutsidePrograms = true;              // the browser, the opener, the terminal
    bool postsDesktopNotifications = true;          // otherwise notifications are only recorded
    bool keepsUserDefaults = true;                  // otherwise the defaults live in memory
    bool writesSessionLog = true;                   // the last session's log file
    bool logsSystemContext = true;                  // the architecture and shell lines at start
    bool showsVersionMismatchAlert = true;          // PHP Guard's alert about another linked PHP
    bool rebuildsMenuAfterExtensionToggle = true;   // an extension switched on or off
    bool runsAdministratorScripts = true;           // the administrator road of AppleScript
    std::optional<QString> shownTld;                // names sites with this TLD in place of Valet's

    // Nothing leaves the process; sites are named with the "test" TLD.
    static RunPolicy contained();
};

// The run's policy, read at each use (any thread).
RunPolicy runPolicy();
void setRunPolicy(const RunPolicy& policy);

} // namespace platform
