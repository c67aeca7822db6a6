#pragma once

#include <QStringList>

// The favourite domains of the domain list, read from the user defaults ("user_favorites").
class Favorites
{
public:
    // An empty list when the key is missing or holds anything but a list of texts.
    Favorites();
    QStringList items;
};
