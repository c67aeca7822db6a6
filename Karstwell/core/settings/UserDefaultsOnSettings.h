#pragma once

#include "core/settings/UserDefaults.h"

#include <QSettings>

// User defaults kept by QSettings: the platform's own settings store for the program, or an INI
// file at a given path (tests point it into a temporary folder).
class UserDefaultsOnSettings : public UserDefaults
{
public:
    UserDefaultsOnSettings();
    explicit UserDefaultsOnSettings(const QString& iniFile);

    std::optional<QVariant> storedValue(const QString& key) const override;
    void set(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void sync() override;

    QString fileName() const;

private:
    mutable std::mutex m_lock;
    std::unique_ptr<QSettings> m_settings;
};
