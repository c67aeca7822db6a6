/*
 * Answers with the installed lookup, or with the stored list when none is set. The lookup is
 * copied under the lock but called after its release, so it may call setLookup itself without a
 * deadlock.
 */
#include "valet/ValetFavorites.h"

#include "core/settings/Stats.h"
#include "core/settings/UserDefaults.h"

#include <mutex>

namespace {
std::mutex lock;
ValetFavorites::Lookup installed;
} // namespace

namespace ValetFavorites {

void setLookup(Lookup lookup)
{
    std::scoped_lock guard(lock);
    installed = std::move(lookup);
}

QStringList items()
{
    Lookup lookup;
    {
        std::scoped_lock guard(lock);
        lookup = installed;
    }
    if (lookup)
        return lookup();
    return UserDefaults::standard()
        ->stringListForKey(Stats::key(PersistentAppState::userFavorites))
        .value_or(QStringList());
}

} // namespace ValetFavorites
