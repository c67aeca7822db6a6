#pragma once

#include <QString>

// What the program asks of the operating system that is not the same on every platform.
namespace platform {

// The kernel's machine name (uname's machine field), such as "x86_64" or "arm64".
QString machineName();
// The login shell that the user database records for the current user, trimmed; may be empty.
// On macOS this asks the directory service through dscl.
QString configuredLoginShell();
// The executable that tells the user name with "-un".
QString idCommand();
// The system-wide PATH that a login shell would start from (path_helper on macOS).
QString systemDefaultPath();

} // namespace platform
