#pragma once

#include "core/process/ShellProtocol.h"

#include <mutex>
#include <optional>

// Runs shell lines through the platform's launcher (platform::shellLauncher()) with Homebrew's
// bin folder first on PATH and the exports added, and caches the user's login-shell PATH.
class RealShell : public ShellProtocol
{
public:
    RealShell(QString binPath, QString preferredShell);
    // For tests: another launcher than the platform's.
    RealShell(QString binPath, QString preferredShell, QString launchPath);

    // The first read asks the login shell (up to 3 seconds) while holding the cache lock, so
    // concurrent first readers wait for that one answer.
    QString PATH() override;
    QHash<QString, QString> exports() const override;
    void setExports(const QHash<QString, QString>& exports) override;
    ShellOutput sync(const QString& line) override;
    QCoro::Task<ShellOutput> pipe(QString line) override;
    QCoro::Task<ShellOutput> pipe(QString line, Seconds timeout) override;
    // Each run has a thread of its own, on which the handler is called. The shell gets a session
    // of its own; a time-out ends its whole process group.
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler didReceiveOutput, Seconds withTimeout) override;
    QCoro::Task<> reloadEnvPath() override;

    // A process that runs the line, not yet started.
    struct PreparedProcess
    {
        // The launcher with --noprofile -norc --login -c "export PATH='<binPath>':\"$PATH\" && <line>"
        // (the bin folder as one quoted word).
        ShellProcess process;
        // "NAME=value" entries: set only when there are exports (the program's environment with
        // the exports added); absent, the process inherits the program's environment.
        std::optional<QStringList> environment;
    };
    PreparedProcess getShellProcess(const QString& line) const;
    // Writes one finished run to the log as a "<~~~ ... ~~~>" block.
    void log(const ShellProcess& process, const ShellOutput& output) const;

    // The login shell's PATH, or the system PATH when the shell fails; never empty. Blocks.
    static QString getPath(const QString& shell, Seconds timeout);
    // The PATH that path_helper composes, or empty text.
    static QString systemPathFromPathHelper();

    const QString binPath;
    const QString preferredShell;
    const QString launchPath;

private:
    mutable std::mutex m_pathLock;
    std::optional<QString> m_PATH;
    mutable std::mutex m_exportsLock;
    QHash<QString, QString> m_exports;
};
