/*
 * Passes each warning to the installed hook, or to qWarning() when there is none; the hook is
 * copied under the lock and called outside it, so it may itself call warn().
 */
#include "platform/PlatformLog.h"

#include <QtGlobal>
#include <mutex>

namespace platform {

namespace {
std::mutex hookLock;
WarningHook& currentHook()
{
    static WarningHook hook;
    return hook;
}
} // namespace

void setWarningHook(WarningHook hook)
{
    std::scoped_lock lock(hookLock);
    currentHook() = std::move(hook);
}

void warn(const QString& message)
{
    WarningHook hook;
    {
        std::scoped_lock lock(hookLock);
        hook = currentHook();
    }
    if (hook)
        hook(message);
    else
        qWarning("%s", qPrintable(message));
}

} // namespace platform
