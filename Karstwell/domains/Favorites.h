#pragma once

#include <QStringList>

// The favourite domains of the domain list, by their list identifiers, in the order they were
// marked. Kept in the user defaults ("user_favorites") as the text of a JSON array, so that a list
// of one element or none reads back as it was written; a plain list of texts is read too.
class Favorites
{
public:
    // An empty list when the key is missing or holds anything but a list of texts; an identifier
    // stored more than once is kept once.
    Favorites();
    QStringList items;

    bool contains(const QString& identifier) const { return items.contains(identifier); }
    // Removes the identifier when it is a favourite, else appends it; writes the list at once.
    void toggle(const QString& identifier);
};
