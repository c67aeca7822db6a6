#pragma once

#include <QString>

namespace KwAppUpdater {

// Runs "/bin/sh -c <line>" and waits until it has closed its output; the standard output, decoded
// as UTF-8, untrimmed. Standard error is not captured and the exit status is not looked at. The
// procedure itself uses no shell lines; this is for hosts of the package.
QString runShellCommand(const QString& line);

} // namespace KwAppUpdater
