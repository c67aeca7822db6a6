#include "domains/Favorites.h"

#include "core/Stats.h"
#include "core/UserDefaults.h"

Favorites::Favorites()
    : items(UserDefaults::standard()
                ->stringListForKey(Stats::key(PersistentAppState::userFavorites))
                .value_or(QStringList()))
{
}
