#include "core/settings/UserDefaultsOnSettings.h"

#include <QDir>

UserDefaultsOnSettings::UserDefaultsOnSettings()
{
#ifdef Q_OS_MACOS
    // The same domain the system's user defaults use for the bundle identifier.
    m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("orlundt.com"), QStringLiteral("karstwell"));
#else
    m_settings = std::make_unique<QSettings>(
        QDir::homePath() + QStringLiteral("/.config/karstwell/defaults.ini"), QSettings::IniFormat);
#endif
}

UserDefaultsOnSettings::UserDefaultsOnSettings(const QString& iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

std::optional<QVariant> UserDefaultsOnSettings::storedValue(const QString& key) const
{
    std::scoped_lock lock(m_lock);
    if (!m_settings->contains(key))
        return std::nullopt;
    return m_settings->value(key);
}

void UserDefaultsOnSettings::set(const QString& key, const QVariant& value)
{
    std::scoped_lock lock(m_lock);
    if (value.isValid())
        m_settings->setValue(key, value);
    else
        m_settings->remove(key);
}

void UserDefaultsOnSettings::remove(const QString& key)
{
    std::scoped_lock lock(m_lock);
    m_settings->remove(key);
}

void UserDefaultsOnSettings::sync()
{
    std::scoped_lock lock(m_lock);
    m_settings->sync();
}

QString UserDefaultsOnSettings::fileName() const
{
    std::scoped_lock lock(m_lock);
    return m_settings->fileName();
}
