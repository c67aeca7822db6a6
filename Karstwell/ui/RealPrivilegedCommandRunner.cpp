#include "ui/RealPrivilegedCommandRunner.h"

#include "core/AlertableError.h"
#include "core/process/AppleScript.h"
#include "core/Log.h"
#include "core/process/RunBlocking.h"
#include "ui/PrivilegedCommandRunners.h"

QCoro::Task<QString> RealPrivilegedCommandRunner::run(QString line, PrivilegedCommandReason reason)
{
    // The system's prompt says why on its own; the reason is not shown.
    (void)reason;
    const QStringList unsafe = unsafePrivilegedTargets(line);
    if (!unsafe.isEmpty()) {
        Log::err(QStringLiteral("Refused to run with administrator rights: %1 can be changed by other users.")
                     .arg(unsafe.join(QStringLiteral(", "))));
        throw AdminPrivilegeError(AdminPrivilegeError::Kind::applescriptNilError);
    }
    // The work is a named local: g++ 12 destroys a temporary with a destructor that sits inside
    // a co_await expression twice.
    auto work = [line] { return AppleScript::run(AppleScript::administratorSource(line)); };
    QString output = co_await runBlocking(std::move(work));
    co_return output;
}
