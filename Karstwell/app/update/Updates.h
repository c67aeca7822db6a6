#pragma once

// What the rest of the program calls of the update machinery.
namespace Updates {

// Starts the scheduler's first run (at ready, on every launch but the very first).
void startScheduler();
// A check the user asked for (the menu's check-for-updates); interactive reports every outcome.
void checkNow(bool interactive = true);
// At ready, once per start: cleans up after an installed update and posts the notice.
void handleCompletedUpdateAtStartup();

} // namespace Updates
