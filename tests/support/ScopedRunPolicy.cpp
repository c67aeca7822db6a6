/*
 * Replaces the process-wide run policy, either for one scope or as the contained starting point
 * that a registered reset reinstates after tests.
 */
#include "support/ScopedRunPolicy.h"

#include "support/TestIsolation.h"

#include "KwAlert/KwAlert.h"

namespace kwtest {

ScopedRunPolicy::ScopedRunPolicy(const std::function<void(platform::RunPolicy&)>& change)
    : m_before(platform::runPolicy())
{
    platform::RunPolicy policy = m_before;
    // The change edits a copy of the current policy, so rules it leaves alone keep their values.
    change(policy);
    platform::setRunPolicy(policy);
}

ScopedRunPolicy::~ScopedRunPolicy()
{
    platform::setRunPolicy(m_before);
}

void installTestRunPolicy()
{
    KwAlert::setStopsWithoutPresenter(true);
    platform::setRunPolicy(platform::RunPolicy::contained());
    // The static registers the reset once, however often this runs.
    static const bool registered = TestReset::add(QStringLiteral("run policy"), [] {
        platform::setRunPolicy(platform::RunPolicy::contained());
    });
    (void)registered;
}

} // namespace kwtest
