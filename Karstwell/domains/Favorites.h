#pragma once

#include <QStringList>

// The favourite domains of the domain list.
class Favorites
{
public:
    Favorites() = default;
    QStringList items;
};
