/*
 * Keeps values in a hash under one mutex, so reads hand out copies and nothing reaches a disk.
 */
#include "core/settings/UserDefaultsInMemory.h"

std::optional<QVariant> UserDefaultsInMemory::storedValue(const QString& key) const
{
    std::scoped_lock lock(m_lock);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void UserDefaultsInMemory::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        // remove() takes m_lock itself, so this call comes before the lock below; the mutex is not
        // recursive.
        remove(key);
        return;
    }
    std::scoped_lock lock(m_lock);
    m_values.insert(key, value);
}

void UserDefaultsInMemory::remove(const QString& key)
{
    std::scoped_lock lock(m_lock);
    m_values.remove(key);
}

QVariantHash UserDefaultsInMemory::stored() const
{
    std::scoped_lock lock(m_lock);
    return m_values;
}
