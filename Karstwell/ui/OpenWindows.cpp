/*
 * Keeps a list of window names and derives the activation policy from whether it is empty.
 * Registering and removing change the list first and then apply the policy, so the policy follows
 * the new state. Alerts read and set the policy directly through hooks, without entering the list.
 */
#include "ui/OpenWindows.h"

#include "platform/ActivationPolicy.h"

#include "KwAlert/KwAlert.h"

OpenWindows& OpenWindows::shared()
{
    static OpenWindows instance;
    return instance;
}

void OpenWindows::registerWindow(const QString& name)
{
    // Names are tracked, not windows: two windows registered under one name share an entry, and
    // the first removal drops it.
    if (!m_names.contains(name))
        m_names.append(name);
    applyActivationPolicy();
}

void OpenWindows::removeWindow(const QString& name)
{
    m_names.removeAll(name);
    applyActivationPolicy();
}

void OpenWindows::applyActivationPolicy()
{
    platform::setActivationPolicy(m_names.isEmpty() ? platform::ActivationPolicy::accessory
                                                    : platform::ActivationPolicy::regular);
}

void OpenWindows::resetForTesting()
{
    m_names.clear();
    platform::resetActivationPolicyForTesting();
}

void OpenWindows::connectAlertsToActivationPolicy()
{
    KwAlert::setActivationPolicyHooks(
        [] { return platform::activationPolicy() == platform::ActivationPolicy::accessory; },
        [](bool accessory) {
            platform::setActivationPolicy(accessory ? platform::ActivationPolicy::accessory
                                                    : platform::ActivationPolicy::regular);
        });
}
