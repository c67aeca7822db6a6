#pragma once

#include <QStringList>
#include <functional>

// Which domains the user marked as favourites, as the domain model reads them back. The domain
// list keeps the list and installs its lookup; without one the stored list is read.
namespace ValetFavorites {

using Lookup = std::function<QStringList()>;
void setLookup(Lookup lookup);
// Any thread.
QStringList items();

} // namespace ValetFavorites
