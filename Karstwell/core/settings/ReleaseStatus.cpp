/*
 * Keeps one process-wide answer on whether a newer release exists, shared under a mutex by those
 * who store and read it, and asks the installed lookup only while there is no answer.
 */
#include "core/settings/ReleaseStatus.h"

#include <mutex>

namespace {
std::mutex lock;
std::optional<bool> answer;
ReleaseStatus::Lookup lookupSlot;
} // namespace

QDate ReleaseStatus::outdatedFrom()
{
    return QDate(2026, 11, 30);
}

void ReleaseStatus::setNewerReleaseExists(bool newer)
{
    std::scoped_lock guard(lock);
    answer = newer;
}

std::optional<bool> ReleaseStatus::newerReleaseExists()
{
    std::scoped_lock guard(lock);
    return answer;
}

void ReleaseStatus::setLookup(Lookup lookup)
{
    std::scoped_lock guard(lock);
    lookupSlot = std::move(lookup);
}

QCoro::Task<std::optional<bool>> ReleaseStatus::newerReleaseExistsAsked()
{
    const std::optional<bool> known = newerReleaseExists();
    if (known)
        co_return known;
    Lookup lookup;
    {
        std::scoped_lock guard(lock);
        // Copied so that the lookup runs with the lock released; storing its result takes the same
        // non-recursive mutex.
        lookup = lookupSlot;
    }
    if (!lookup)
        co_return std::nullopt;
    const std::optional<bool> found = co_await lookup();
    // An empty result is not stored, so a later caller asks again.
    if (found)
        setNewerReleaseExists(*found);
    co_return found;
}

bool ReleaseStatus::isOutdated(const QDate& today, std::optional<bool> newerRelease)
{
    // An empty optional differs from false, so an unknown answer counts as old once the day is
    // reached.
    return today >= outdatedFrom() && newerRelease != false;
}

void ReleaseStatus::resetForTesting()
{
    std::scoped_lock guard(lock);
    answer.reset();
}
