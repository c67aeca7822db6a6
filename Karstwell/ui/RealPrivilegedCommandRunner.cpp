#include "ui/RealPrivilegedCommandRunner.h"

#include "core/process/AppleScript.h"
#include "core/process/RunBlocking.h"

QCoro::Task<QString> RealPrivilegedCommandRunner::run(QString line, PrivilegedCommandReason reason)
{
    // The system's prompt says why on its own; the reason is not shown.
    (void)reason;
    // The work is a named local: g++ 12 destroys a temporary with a destructor that sits inside
    // a co_await expression twice.
    auto work = [line] { return AppleScript::run(AppleScript::administratorSource(line)); };
    QString output = co_await runBlocking(std::move(work));
    co_return output;
}
