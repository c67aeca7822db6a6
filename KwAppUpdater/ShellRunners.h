#pragma once

#include <QString>

namespace KwAppUpdater {

// Runs "/bin/sh -c <line>" and waits until it has closed its output. Standard error is not
// captured and the exit status is not looked at. The procedure itself uses no shell lines; these
// are for hosts of the package.
void runShellCommandQuietly(const QString& line);
// As above; the standard output, decoded as UTF-8, untrimmed.
QString runShellCommand(const QString& line);

} // namespace KwAppUpdater
