#include "platform/ActivationPolicy.h"

#include <QWidget>

namespace platform {

namespace {
// The program starts as a menu-bar application; only the main thread touches these.
ActivationPolicy current = ActivationPolicy::accessory;
int changes = 0;
} // namespace

ActivationPolicy activationPolicy()
{
    return current;
}

void setActivationPolicy(ActivationPolicy policy)
{
    current = policy;
    ++changes;
}

int activationPolicyChanges()
{
    return changes;
}

void activateIgnoringOtherApps(QWidget* window)
{
    if (!window)
        return;
    window->raise();
    window->activateWindow();
}

void resetActivationPolicyForTesting()
{
    current = ActivationPolicy::accessory;
    changes = 0;
}

} // namespace platform
