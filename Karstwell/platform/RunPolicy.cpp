/*
 * Keeps one policy for the whole process behind a lock and hands out copies, so a copy already
 * taken does not follow a later setRunPolicy().
 */
#include "platform/RunPolicy.h"

#include <mutex>

namespace platform {

namespace {

std::mutex policyLock;

RunPolicy& policySlot()
{
    static RunPolicy policy;
    return policy;
}

} // namespace

// Starts from the permissive defaults, so a rule added to RunPolicy stays allowed here until it is
// switched off too.
RunPolicy RunPolicy::contained()
{
    RunPolicy policy;
    policy.startsOutsidePrograms = false;
    policy.postsDesktopNotifications = false;
    policy.keepsUserDefaults = false;
    policy.writesSessionLog = false;
    policy.logsSystemContext = false;
    policy.showsVersionMismatchAlert = false;
    policy.rebuildsMenuAfterExtensionToggle = false;
    policy.runsAdministratorScripts = false;
    policy.shownTld = QStringLiteral("test");
    return policy;
}

RunPolicy runPolicy()
{
    std::scoped_lock lock(policyLock);
    return policySlot();
}

void setRunPolicy(const RunPolicy& policy)
{
    std::scoped_lock lock(policyLock);
    policySlot() = policy;
}

} // namespace platform
