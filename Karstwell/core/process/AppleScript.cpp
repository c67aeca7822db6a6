/*
 * Builds AppleScript source in layers and hands it to a child interpreter process. The user name
 * and PATH are quoted for the shell first, then the whole script is escaped for the AppleScript
 * string, so each reader undoes one layer. run() is where the process starts: it asks isRefused()
 * before anything else, then turns exit status and standard error into either the output or an
 * exception.
 */
#include "core/process/AppleScript.h"

#include "core/AlertableError.h"
#include "core/Log.h"
#include "core/process/ShellQuote.h"
#include "platform/RunPolicy.h"

#include <QCoreApplication>
#include <QProcess>
#include <mutex>

namespace {
std::mutex interpreterLock;
QString& interpreterOverride()
{
    static QString path;
    return path;
}
} // namespace

QString AppleScript::escape(const QString& line)
{
    QString escaped = line;
    // Backslashes go first: in the other order, the backslash put before each quote would be
    // doubled and the quote would end the string. The text a"b\c becomes a\"b\\c.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return escaped;
}

QString AppleScript::administratorSource(const QString& line)
{
    return QStringLiteral("do shell script \"") + escape(line) +
           QStringLiteral("\" with administrator privileges");
}

QString AppleScript::runAsAdministratorSource(const QString& line, const QString& user, const QString& path)
{
    // The system folders stand before `path`, so their commands win over others of the same name.
    // `line` goes in as shell code, not as one word, so its arguments must already be quoted.
    const QString script = QStringLiteral("    export USER=") + shellQuote(user) +
                           QStringLiteral(" &&     export PATH=") +
                           shellQuote(QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin:") + path) +
                           QStringLiteral(" &&     ") + line;
    return administratorSource(script);
}

QString AppleScript::runAsAdministrator(const QString& line, const QString& user, const QString& path)
{
    return run(runAsAdministratorSource(line, user, path));
}

bool AppleScript::isRefused()
{
    return isRefusedFor(QCoreApplication::arguments());
}

bool AppleScript::isRefusedFor(const QStringList& arguments)
{
    // Being set is enough: the variable counts even with an empty value.
    if (!platform::runPolicy().runsAdministratorScripts || qEnvironmentVariableIsSet("KARSTWELL_TEST_CONFIGURATION"))
        return true;
    for (const QString& argument : arguments)
        if (argument.startsWith(QLatin1String("--configuration:")))
            return true;
    return false;
}

void AppleScript::setInterpreterForTesting(const QString& path)
{
    std::scoped_lock lock(interpreterLock);
    interpreterOverride() = path;
}

QString AppleScript::interpreter()
{
    // The returned copy is made while the lock is held, so a change from another thread cannot
    // reach it halfway.
    std::scoped_lock lock(interpreterLock);
    return interpreterOverride().isEmpty() ? QStringLiteral("/usr/bin/osascript") : interpreterOverride();
}

QString AppleScript::run(const QString& source)
{
    if (isRefused()) {
        Log::err("Real AppleScript execution is disabled for test configurations.");
        throw AdminPrivilegeError(AdminPrivilegeError::Kind::applescriptNilError);
    }

    Log::info(QStringLiteral("Running via AppleScript: `") + source + QLatin1Char('`'));

    QProcess process;
    process.setProgram(interpreter());
    process.setArguments({QStringLiteral("-e"), source});
    process.start();
    if (!process.waitForStarted(-1)) {
        Log::err(QStringLiteral("osascript could not be launched: ") + process.errorString());
        throw AdminPrivilegeError(AdminPrivilegeError::Kind::applescriptNilError);
    }
    // QProcess drains both pipes while it waits, so neither can fill up and stall the script.
    process.waitForFinished(-1);
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();

    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return out;

    Log::err(QStringLiteral("AppleScript error: ") + err);
    // AppleScript reports a cancelled prompt as error -128. The number is matched because the
    // words around it depend on the system language.
    if (err.contains(QLatin1String("(-128)")))
        throw AdminPrivilegeError(AdminPrivilegeError::Kind::userDenied);
    throw AdminPrivilegeError(AdminPrivilegeError::Kind::applescriptNilError);
}
