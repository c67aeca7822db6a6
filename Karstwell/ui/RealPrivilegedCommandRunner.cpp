#include "ui/RealPrivilegedCommandRunner.h"

#include "core/AppleScript.h"
#include "core/RunBlocking.h"

QCoro::Task<QString> RealPrivilegedCommandRunner::run(QString line, PrivilegedCommandReason)
{
    co_return co_await runBlocking([line] { return AppleScript::run(AppleScript::administratorSource(line)); });
}
