#include "domains/Favorites.h"

#include "core/settings/Stats.h"
#include "core/settings/UserDefaults.h"

Favorites::Favorites()
    : items(UserDefaults::standard()
                ->stringListForKey(Stats::key(PersistentAppState::userFavorites))
                .value_or(QStringList()))
{
}
