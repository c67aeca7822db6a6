/*
 * Searches for an installed terminal program and launches it detached. terminalFor() only fills in
 * a TerminalStart; openTerminalIn() hands that to a replacement starter when one is set, and
 * otherwise asks the run policy and checks the folder before it starts a process. The replacement
 * starter is shared by the whole process and guarded by starterLock.
 */
#include "platform/Terminal.h"

#include "platform/RunPolicy.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <mutex>

namespace platform {

namespace {

std::mutex starterLock;

std::function<bool(const TerminalStart&)>& starterSlot()
{
    static std::function<bool(const TerminalStart&)> slot;
    return slot;
}

} // namespace

TerminalStart terminalFor(const QString& folder)
{
    TerminalStart start;
    start.workingDirectory = QDir::cleanPath(folder);
    const QString chosen = QProcessEnvironment::systemEnvironment().value(QStringLiteral("TERMINAL"));
    QStringList candidates;
    // A value with a space, such as "xterm -e sh", is skipped whole, since findExecutable() looks
    // for a single program name.
    if (!chosen.isEmpty() && !chosen.contains(QLatin1Char(' ')))
        candidates << chosen;
    // The desktop's own choice: xdg-terminal-exec follows the desktop's setting, and
    // x-terminal-emulator is the system's chosen terminal.
    candidates << QStringLiteral("xdg-terminal-exec") << QStringLiteral("x-terminal-emulator")
               << QStringLiteral("gnome-terminal") << QStringLiteral("konsole") << QStringLiteral("xfce4-terminal")
               << QStringLiteral("mate-terminal") << QStringLiteral("lxterminal") << QStringLiteral("kitty")
               << QStringLiteral("alacritty") << QStringLiteral("xterm");
    for (const QString& candidate : candidates) {
        const QString program = QStandardPaths::findExecutable(candidate);
        if (!program.isEmpty()) {
            start.program = program;
            return start;
        }
    }
    return start;
}

bool openTerminalIn(const QString& folder)
{
    const TerminalStart start = terminalFor(folder);
    if (start.program.isEmpty())
        return false;
    // Copied under the lock but called after its release, so a starter that itself calls
    // setTerminalStarterForTesting() does not deadlock.
    std::function<bool(const TerminalStart&)> starter;
    {
        std::scoped_lock lock(starterLock);
        starter = starterSlot();
    }
    if (starter)
        return starter(start);
    // Checked only on this path: a replacement starter also receives folders that do not exist.
    if (!runPolicy().startsOutsidePrograms || !QDir(start.workingDirectory).exists())
        return false;
    return QProcess::startDetached(start.program, start.arguments, start.workingDirectory);
}

void setTerminalStarterForTesting(std::function<bool(const TerminalStart&)> starter)
{
    std::scoped_lock lock(starterLock);
    starterSlot() = std::move(starter);
}

} // namespace platform
