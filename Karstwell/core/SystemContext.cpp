/*
 * Settles the architecture and the login shell once, in the constructor: a given argument wins,
 * otherwise the platform layer is asked. resolveShell() then decides which shell is used, and the
 * run policy decides whether both are logged.
 */
#include "core/SystemContext.h"

#include "core/Log.h"
#include "platform/Platform.h"
#include "platform/RunPolicy.h"

#include <QFileInfo>

SystemContext::SystemContext(std::optional<QString> arch, std::optional<QString> configuredShell)
{
    architecture = arch ? *arch : platform::machineName();
    // An empty string counts as given: the system is not asked, and the fallback shell is
    // resolved.
    shell.configured = configuredShell ? *configuredShell : platform::configuredLoginShell();
    shell.resolved = resolveShell(shell.configured);
    if (platform::runPolicy().logsSystemContext) {
        Log::shared().line(QStringLiteral("Karstwell is running with the architecture: ") + architecture);
        Log::shared().line(QStringLiteral("Using the following resolved shell: ") + shell.resolved);
    }
}

QString SystemContext::resolveShell(const QString& configured)
{
    if (!configured.isEmpty()) {
        const QFileInfo info(configured);
        if (info.exists() && info.isFile() && info.isExecutable() && info.isReadable())
            return configured;
    }
    return QStringLiteral("/bin/zsh");
}
