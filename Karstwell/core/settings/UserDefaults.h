#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <mutex>
#include <optional>

// The user's persistent key-value settings, with a registration domain: defaults registered at
// every launch that answer for keys nothing was stored under, and are never written themselves.
class UserDefaults
{
public:
    virtual ~UserDefaults() = default;

    // Adds to the registration domain (kept in memory only).
    void registerDefaults(const QVariantHash& defaults);

    // The stored value, else the registered default, else nothing.
    std::optional<QVariant> object(const QString& key) const;
    // Only what was stored, ignoring registered defaults.
    virtual std::optional<QVariant> storedValue(const QString& key) const = 0;
    virtual void set(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Writes pending changes to their storage now.
    virtual void sync() = 0;

    // The usual readings: false, 0 or nothing when absent or not convertible.
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;
    // A list of texts; nothing when the value is not one.
    std::optional<QStringList> stringListForKey(const QString& key) const;

    static bool toBool(const QVariant& value);
    static std::optional<qint64> toInteger(const QVariant& value);
    static std::optional<QString> toText(const QVariant& value);

    // The program's one store. Outside tests: the settings file of the platform. In a test run
    // that installed none: a store in memory, so that no test touches the user's settings.
    static std::shared_ptr<UserDefaults> standard();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);

    // For tests: installs a store for the guard's lifetime, then puts the previous one back.
    class Scoped
    {
    public:
        explicit Scoped(std::shared_ptr<UserDefaults> defaults);
        ~Scoped();
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        std::shared_ptr<UserDefaults> m_previous;
    };

private:
    mutable std::mutex m_registeredLock;
    QVariantHash m_registered;
};
