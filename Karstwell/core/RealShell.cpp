/*
 * Fills the shell interface without starting a process: the constructor stores its paths, and
 * calls that return something give a default-constructed value.
 */
#include "core/RealShell.h"

// Placeholder bodies until the real shell lands.
RealShell::RealShell(QString b, QString p) : binPath(std::move(b)), preferredShell(std::move(p)), launchPath(QStringLiteral("/bin/sh")) {}
QString RealShell::PATH() { return {}; }
QHash<QString, QString> RealShell::exports() const { return {}; }
void RealShell::setExports(const QHash<QString, QString>&) {}
ShellOutput RealShell::sync(const QString&) { return {}; }
// The co_return makes this a coroutine, so the caller still gets a task to await.
QCoro::Task<ShellOutput> RealShell::pipe(QString) { co_return ShellOutput{}; }
QCoro::Task<ShellOutput> RealShell::pipe(QString, double) { co_return ShellOutput{}; }
QCoro::Task<ShellRun> RealShell::attach(QString, ShellOutputHandler, double) { co_return ShellRun{}; }
QCoro::Task<> RealShell::reloadEnvPath() { co_return; }
