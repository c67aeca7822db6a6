#pragma once

// What the rest of the program calls of the update machinery.
namespace Updates {

// Puts the update machinery in place once, before the start-up sequence runs: the start-up's
// scheduled check and its look for a finished update, and the background check after the
// welcome tour's first close. First of all it puts back the installed bundle when an update was
// cut short between its renames (restoreInterruptedInstall).
void install();
void restoreInterruptedInstall();

// A check the user asked for (the menu's check-for-updates); interactive reports every outcome.
void checkNow(bool interactive = true);

} // namespace Updates
