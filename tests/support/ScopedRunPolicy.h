#pragma once

#include "platform/RunPolicy.h"

#include <functional>

namespace kwtest {

// Every test process runs under the contained policy (nothing starts, posts or persists outside
// the process). For its lifetime this object changes single rules of it, to check the program's
// own road; the policy is put back at its end and after every test whatever happens.
class ScopedRunPolicy
{
public:
    explicit ScopedRunPolicy(const std::function<void(platform::RunPolicy&)>& change);
    ~ScopedRunPolicy();
    ScopedRunPolicy(const ScopedRunPolicy&) = delete;
    ScopedRunPolicy& operator=(const ScopedRunPolicy&) = delete;

    // The program's own policy, every rule as the shipped program has it.
    static void production(platform::RunPolicy& policy) { policy = platform::RunPolicy(); }

private:
    platform::RunPolicy m_before;
};

// Installs the policy every test starts with, and has an alert that no test answers stop the
// process; TestMain calls it once.
void installTestRunPolicy();

} // namespace kwtest
