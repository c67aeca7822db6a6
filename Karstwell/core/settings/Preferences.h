#pragma once

#include "core/settings/CustomPrefs.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <mutex>
#include <optional>

class Container;

enum class PreferenceType { boolean, string };

// The user's settings; each is stored in the user defaults under its key.
enum class PreferenceName {
    autoServiceRestartAfterExtensionToggle,
    autoComposerGlobalUpdateAfterSwitch,
    allowProtocolForIntegrations,
    globalHotkey,
    automaticBackgroundUpdateCheck,
    showPhpDoctorSuggestions,
    languageOverride,
    shouldDisplayDynamicIcon,
    iconTypeToDisplay,
    fullPhpVersionDynamicIcon,
    hideAutoDetectedServicesInMenu,
    warnAboutNonStandardTLD,
    notifyAboutVersionChange,
    notifyAboutPhpFpmRestart,
    notifyAboutServices,
    notifyAboutPresets,
    notifyAboutSecureToggle,
    notifyAboutGlobalComposerStatus,
    displayGlobalVersionSwitcher,
    displayServicesManager,
    displayValetIntegration,
    displayPhpConfigFinder,
    displayComposerToolkit,
    displayLimitsWidget,
    displayExtensions,
    displayPresets,
    displayMisc,
    displayDriver,
};

inline size_t qHash(PreferenceName name, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(name), seed);
}

namespace Preference {
// Every name, in declaration order.
const QList<PreferenceName>& all();
// The user-defaults key ("auto_restart_after_extension_toggle", ...).
QString key(PreferenceName name);
// The name as written in code ("autoServiceRestartAfterExtensionToggle", ...).
QString caseName(PreferenceName name);
std::optional<PreferenceName> fromKey(const QString& key);
PreferenceType type(PreferenceName name);
// The registered default; invalid for the hot key, which has none.
QVariant defaultValue(PreferenceName name);
} // namespace Preference

// The stored form of the global hot key, kept as JSON text under "global_hotkey".
struct GlobalKeybindPreference
{
    bool function = false;
    bool control = false;
    bool command = false;
    bool shift = false;
    bool option = false;
    bool capsLock = false;
    quint32 carbonFlags = 0;
    std::optional<QString> characters;
    quint32 keyCode = 0;

    bool operator==(const GlobalKeybindPreference&) const = default;

    // The shortcut as the menu shows it, such as ⌃⌘K.
    QString description() const;

    QJsonObject toJsonObject() const;
    QString toJsonText() const;
    // Every key but "characters" is required; throws JsonDecodingError.
    static GlobalKeybindPreference fromJson(const QByteArray& json);
};

// Where preference changes are announced.
class PreferencesHub : public QObject
{
    Q_OBJECT
public:
    static PreferencesHub& shared();

Q_SIGNALS:
    // "PreferencesUpdated": a preference was changed by someone who asked to tell everyone.
    void preferencesUpdated();

private:
    PreferencesHub() = default;
};

// The name of the change notification.
inline const QString PreferencesUpdated = QStringLiteral("PreferencesUpdated");

// Owns the user's settings for the run: registers the defaults, recognises the first launch,
// migrates an obsolete setting, and keeps a cache that every reader uses. Also holds the parsed
// custom configuration file.
class Preferences
{
public:
    explicit Preferences(Container* container);
    Container* container;

    // The cached value of a boolean preference. Asking for a string preference stops the program.
    bool isEnabled(PreferenceName name) const;
    // The cached value: a bool for boolean preferences, a QString or nothing for string ones.
    QVariant cached(PreferenceName name) const;
    QHash<PreferenceName, QVariant> cachedPreferences() const;
    // Convenience for string preferences: the cached text, or nothing.
    std::optional<QString> cachedText(PreferenceName name) const;

    // Changes one preference of the application's preferences (an invalid value removes it) and
    // announces the change through PreferencesHub when asked to.
    static void update(PreferenceName name, const QVariant& value, bool notify);
    // The same on this instance. The change is kept for the next start on every machine, a
    // described one included, as the user's other settings (favourites, autostart) are.
    void set(PreferenceName name, const QVariant& value, bool notify);
    // A value a described machine puts in force for this run only: the cache changes, the stored
    // setting does not, so the machine's choice never becomes the user's.
    void setForThisRun(PreferenceName name, const QVariant& value);

    CustomPrefs customPreferences() const;
    void setCustomPreferences(const CustomPrefs& prefs);
    // Reads ~/.config/karstwell/config.json (copying the legacy ~/.karstwell.conf.json there once
    // first). Never fails: problems are logged and the configuration stays as it was.
    QCoro::Task<> loadCustomPreferences();

    // The registration tables, as registered at every construction.
    static QVariantHash defaultsToRegister();

private:
    void handleFirstTimeLaunch();
    void loadCache();
    static QHash<PreferenceName, QVariant> readAll();
    bool parseCustomPreferences();

    mutable std::mutex m_customLock;
    CustomPrefs m_customPreferences = CustomPrefs::empty();
    mutable std::mutex m_cacheLock;
    QHash<PreferenceName, QVariant> m_cachedPreferences;
    // What a described machine put in force for this run, over the stored settings.
    QHash<PreferenceName, QVariant> m_forThisRun;
};
