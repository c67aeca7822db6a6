#include "platform/Terminal.h"

#include "platform/TestMode.h"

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

// The desktop's own choice where it keeps one: GNOME's (and its relatives') setting.
QString desktopTerminal()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return {};
    QProcess query;
    query.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.default-applications.terminal"),
                            QStringLiteral("exec")});
    if (!query.waitForFinished(1000) || query.exitCode() != 0)
        return {};
    QString value = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    // Only a program name or path: never a line for a shell.
    if (value.isEmpty() || value.contains(QLatin1Char(' ')))
        return {};
    return QStandardPaths::findExecutable(value);
}

} // namespace

TerminalStart terminalFor(const QString& folder)
{
    TerminalStart start;
    start.workingDirectory = QDir::cleanPath(folder);
    const QString chosen = QProcessEnvironment::systemEnvironment().value(QStringLiteral("TERMINAL"));
    QStringList candidates;
    if (!chosen.isEmpty() && !chosen.contains(QLatin1Char(' ')))
        candidates << chosen;
    if (const QString desktop = desktopTerminal(); !desktop.isEmpty())
        candidates << desktop;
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
    std::function<bool(const TerminalStart&)> starter;
    {
        std::scoped_lock lock(starterLock);
        starter = starterSlot();
    }
    if (starter)
        return starter(start);
    if (isRunningTests() || start.program.isEmpty() || !QDir(start.workingDirectory).exists())
        return false;
    return QProcess::startDetached(start.program, start.arguments, start.workingDirectory);
}

void setTerminalStarterForTesting(std::function<bool(const TerminalStart&)> starter)
{
    std::scoped_lock lock(starterLock);
    starterSlot() = std::move(starter);
}

} // namespace platform
