#pragma once

#include "core/settings/UserDefaults.h"

// User defaults that live as long as the object: for tests and test configurations.
class UserDefaultsInMemory : public UserDefaults
{
public:
    std::optional<QVariant> storedValue(const QString& key) const override;
    void set(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void sync() override {}

    // What is stored, without registered defaults.
    QVariantHash stored() const;

private:
    mutable std::mutex m_lock;
    QVariantHash m_values;
};
