/*
 * Keeps an ordered list of identifiers in memory and mirrors it to the user defaults. Construction
 * reads the stored value once, and each toggle changes the list and then writes it out whole.
 */
#include "domains/Favorites.h"

#include "core/settings/Stats.h"
#include "core/settings/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString storageKey()
{
    return Stats::key(PersistentAppState::userFavorites);
}

QStringList readStored()
{
    const auto defaults = UserDefaults::standard();
    const std::optional<QVariant> value = defaults->storedValue(storageKey());
    if (!value)
        return {};
    if (value->typeId() == QMetaType::QString || value->typeId() == QMetaType::QByteArray) {
        const QJsonDocument document = QJsonDocument::fromJson(value->toString().toUtf8());
        if (document.isArray()) {
            QStringList items;
            for (const QJsonValue& item : document.array()) {
                // One element that is not a text voids the whole list: ["a", 1] reads as empty,
                // not as "a".
                if (!item.isString())
                    return {};
                items.append(item.toString());
            }
            return items;
        }
    }
    // Reached for a value stored as a real list, and for a text that is no JSON array.
    return defaults->stringListForKey(storageKey()).value_or(QStringList());
}

} // namespace

Favorites::Favorites()
    : items(readStored())
{
    // The first of equal entries stays, so the order holds. The stored value is not rewritten
    // until the next toggle.
    items.removeDuplicates();
}

void Favorites::toggle(const QString& identifier)
{
    if (items.contains(identifier))
        items.removeAll(identifier);
    else
        items.append(identifier);
    const auto defaults = UserDefaults::standard();
    defaults->set(storageKey(),
                  QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(items)).toJson(QJsonDocument::Compact)));
    defaults->sync();
}
