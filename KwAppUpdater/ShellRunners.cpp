/*
 * Runs a shell line to its end and returns what it printed.
 */
#include "KwAppUpdater/ShellRunners.h"

#include <QProcess>

namespace KwAppUpdater {

QString runShellCommand(const QString& line)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    if (!process.waitForStarted())
        return {};
    // Ends the command's input, so one that reads it meets end of file.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace KwAppUpdater
