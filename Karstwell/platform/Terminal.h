#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Opening a terminal window in a folder, the way the desktop does: the terminal the user chose
// ($TERMINAL, then the desktop's choice through xdg-terminal-exec, the system's x-terminal-emulator),
// else the first well-known terminal found. The folder is the terminal's working directory, never
// an argument, so every terminal accepts it.
namespace platform {

struct TerminalStart
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
    bool operator==(const TerminalStart&) const = default;
};

// The terminal to start, in the order above; an empty program when none is found.
TerminalStart terminalFor(const QString& folder);
// Starts it, detached; false when there is none or it could not be started.
bool openTerminalIn(const QString& folder);

// For tests: receives the start (of a terminal that was found) in place of the system, and answers whether it worked. In a test
// run without one nothing is started and the answer is false.
void setTerminalStarterForTesting(std::function<bool(const TerminalStart&)> starter);

} // namespace platform
