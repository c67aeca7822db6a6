#pragma once

#include <QByteArray>
#include <QString>

// What the program asks of the operating system that is not the same on every platform.
namespace platform {

// The kernel's machine name (uname's machine field), such as "x86_64" or "arm64".
QString machineName();
// The login shell that the user database records for the current user, trimmed; may be empty.
// On macOS this asks the directory service through dscl.
QString configuredLoginShell();
// The login name of the user the program runs as, as the user database holds it (the bytes
// `id -un` would print, without starting it); empty when the database has no entry for the user.
QByteArray loginName();

// What "path_helper -s" prints (PATH="..."; export PATH;). Where there is no path_helper, the
// same form holding standardPath(). Throws ProcessLaunchError when it cannot be started.
QString pathHelperOutput();
// A PATH that every system of ours can start from when nothing better is known.
QString standardPath();

// The shell that runs the program's shell lines. They are started with bash's options
// (--noprofile -norc --login -c), so this is /bin/sh where that is bash (macOS) and /bin/bash
// where /bin/sh is another shell, such as dash on Debian. Decided once per run.
QString shellLauncher();

// Where a system keeps its own configuration: macOS below /private/etc, Linux below /etc.
enum class SystemLayout { macOS, gnuLinux };
// This computer's.
SystemLayout systemLayout();
// The folder of sudoers fragments: "/private/etc/sudoers.d" on macOS, "/etc/sudoers.d" on Linux.
QString sudoersFolder(SystemLayout layout);

// Hands the memory that the program's allocator holds free back to the system, after a passing
// burst of work (reading a machine description) that later allocations would not reuse whole.
void returnFreedMemory();

} // namespace platform
