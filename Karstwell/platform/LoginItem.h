#pragma once

#include <QString>

// Starting the program when the user logs in: an XDG autostart entry (a .desktop file in the
// user's autostart folder) that runs this program's executable.
namespace platform {

// $XDG_CONFIG_HOME/autostart/karstwell.desktop, or ~/.config/autostart/karstwell.desktop.
QString loginItemPath();
bool isLoginItemEnabled();
// Writes the entry atomically for the given executable (this program's when empty). Throws
// platform::Error when the folder or the file cannot be written.
void enableLoginItem(const QString& executable = {});
// Removes the entry; nothing to do when there is none. Throws platform::Error when it stays.
void disableLoginItem();

// The Exec value of a desktop entry that runs exactly this program: quoted, with the characters
// that the format treats specially escaped.
QString desktopEntryExec(const QString& executable);

} // namespace platform
