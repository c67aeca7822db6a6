/*
 * Keeps the program's settings in three layers: registered defaults, stored values, and values in
 * force for this run only. One table describes each setting, and a cache guarded by a lock answers
 * the readers. A change is stored first, then the cache is rebuilt, and listeners are told last.
 * The custom configuration file takes a separate path: it is prepared with shell commands, parsed
 * through runBlocking and kept under a lock of its own, and its valid exports are handed to the
 * shell. Hot keys are converted to and from JSON here too.
 */
#include "core/settings/Preferences.h"
#include "core/WholeMatch.h"

#include "core/DebugText.h"
#include "core/ProgramState.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/JsonDecodingError.h"
#include "core/Log.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/settings/Stats.h"
#include "core/settings/UserDefaults.h"
#include "core/TextUtilities.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QtGlobal>


namespace {

// One setting: the key it is stored under, its name in the code, its type and its default. The key
// and the name can differ, as with backgroundUpdateCheck and automaticBackgroundUpdateCheck, so
// neither can be derived from the other.
struct Row
{
    PreferenceName name;
    const char* key;
    const char* caseName;
    PreferenceType type;
    // An invalid QVariant means that there is no default, which is not the same as an empty text.
    QVariant defaultValue;
};

// The rows must stand in the numeric order of PreferenceName, without gaps, because row() uses
// that number as the index. A row in the wrong place would give a setting another one's key, type
// and default.
const QList<Row>& table()
{
    using N = PreferenceName;
    constexpr auto B = PreferenceType::boolean;
    constexpr auto S = PreferenceType::string;
    static const QList<Row> rows = {
        {N::autoServiceRestartAfterExtensionToggle, "auto_restart_after_extension_toggle",
         "autoServiceRestartAfterExtensionToggle", B, true},
        {N::autoComposerGlobalUpdateAfterSwitch, "auto_composer_global_update_after_switch",
         "autoComposerGlobalUpdateAfterSwitch", B, false},
        {N::allowProtocolForIntegrations, "allow_protocol_for_integrations", "allowProtocolForIntegrations",
         B, false},
        {N::globalHotkey, "global_hotkey", "globalHotkey", S, QVariant()},
        {N::automaticBackgroundUpdateCheck, "backgroundUpdateCheck", "automaticBackgroundUpdateCheck", B,
         true},
        {N::showPhpDoctorSuggestions, "show_php_doctor_suggestions", "showPhpDoctorSuggestions", B, true},
        {N::languageOverride, "language_override", "languageOverride", S, QString()},
        {N::shouldDisplayDynamicIcon, "use_dynamic_icon", "shouldDisplayDynamicIcon", B, true},
        {N::iconTypeToDisplay, "icon_type_to_display", "iconTypeToDisplay", S, QStringLiteral("php")},
        {N::fullPhpVersionDynamicIcon, "full_php_in_menu_bar", "fullPhpVersionDynamicIcon", B, false},
        {N::hideAutoDetectedServicesInMenu, "hide_auto_detected_services_in_menu",
         "hideAutoDetectedServicesInMenu", B, true},
        {N::warnAboutNonStandardTLD, "warn_about_non_standard_tld", "warnAboutNonStandardTLD", B, true},
        {N::notifyAboutVersionChange, "notify_about_version_change", "notifyAboutVersionChange", B, true},
        {N::notifyAboutPhpFpmRestart, "notify_about_php_fpm_restart", "notifyAboutPhpFpmRestart", B, true},
        {N::notifyAboutServices, "notify_about_services_restart", "notifyAboutServices", B, true},
        {N::notifyAboutPresets, "notify_about_presets", "notifyAboutPresets", B, true},
        {N::notifyAboutSecureToggle, "notify_about_secure_toggle", "notifyAboutSecureToggle", B, true},
        {N::notifyAboutGlobalComposerStatus, "notify_about_composer_status",
         "notifyAboutGlobalComposerStatus", B, true},
        {N::displayGlobalVersionSwitcher, "display_global_version_switcher", "displayGlobalVersionSwitcher",
         B, true},
        {N::displayServicesManager, "display_services_manager", "displayServicesManager", B, true},
        {N::displayValetIntegration, "display_valet_integration", "displayValetIntegration", B, true},
        {N::displayPhpConfigFinder, "display_php_config_finder", "displayPhpConfigFinder", B, true},
        {N::displayComposerToolkit, "display_composer_toolkit", "displayComposerToolkit", B, true},
        {N::displayLimitsWidget, "display_limits_widget", "displayLimitsWidget", B, true},
        {N::displayExtensions, "display_extensions", "displayExtensions", B, true},
        {N::displayPresets, "display_presets", "displayPresets", B, true},
        {N::displayMisc, "display_misc", "displayMisc", B, true},
        {N::displayDriver, "display_driver", "displayDriver", B, true},
    };
    return rows;
}

const Row& row(PreferenceName name)
{
    return table().at(static_cast<int>(name));
}

// Keys outside the table: they serve only the first-launch handling and are not settings that the
// cache holds.
const QString launchedBefore = QStringLiteral("launched_before");
const QString obsoleteIconSetting = QStringLiteral("add_php_to_icon");

} // namespace

namespace Preference {

// Takes the names from the table, so a setting added there appears here too, in the same order.
const QList<PreferenceName>& all()
{
    static const QList<PreferenceName> names = [] {
        QList<PreferenceName> list;
        for (const Row& r : table())
            list.append(r.name);
        return list;
    }();
    return names;
}

QString key(PreferenceName name)
{
    return QString::fromLatin1(row(name).key);
}

QString caseName(PreferenceName name)
{
    return QString::fromLatin1(row(name).caseName);
}

// Compares the stored key, not the name in the code: use_dynamic_icon is found,
// shouldDisplayDynamicIcon is not. The match is case-sensitive.
std::optional<PreferenceName> fromKey(const QString& key)
{
    for (const Row& r : table())
        if (key == QLatin1String(r.key))
            return r.name;
    return std::nullopt;
}

PreferenceType type(PreferenceName name)
{
    return row(name).type;
}

QVariant defaultValue(PreferenceName name)
{
    return row(name).defaultValue;
}

} // namespace Preference

// ---- GlobalKeybindPreference

QString GlobalKeybindPreference::description() const
{
    // The order of the parts is fixed and does not depend on how the keys were pressed: Fn,
    // control, option, command, shift, caps lock, then the characters in upper case. Fn and shift
    // with "k" give Fn⇧K.
    QString text;
    if (function)
        text += QStringLiteral("Fn");
    if (control)
        text += QChar(0x2303);
    if (option)
        text += QChar(0x2325);
    if (command)
        text += QChar(0x2318);
    if (shift)
        text += QChar(0x21E7);
    if (capsLock)
        text += QChar(0x21EA);
    if (characters)
        text += characters->toUpper();
    return text;
}

QJsonObject GlobalKeybindPreference::toJsonObject() const
{
    QJsonObject object;
    object.insert(QStringLiteral("function"), function);
    object.insert(QStringLiteral("control"), control);
    object.insert(QStringLiteral("command"), command);
    object.insert(QStringLiteral("shift"), shift);
    object.insert(QStringLiteral("option"), option);
    object.insert(QStringLiteral("capsLock"), capsLock);
    // QJsonValue takes no unsigned integer, and a signed 64-bit number holds the full unsigned
    // 32-bit range without change. The key code below is widened for the same reason.
    object.insert(QStringLiteral("carbonFlags"), static_cast<qint64>(carbonFlags));
    // Left out when absent instead of being written as null; fromJson reads both forms as absent.
    if (characters)
        object.insert(QStringLiteral("characters"), *characters);
    object.insert(QStringLiteral("keyCode"), static_cast<qint64>(keyCode));
    return object;
}

QString GlobalKeybindPreference::toJsonText() const
{
    return QString::fromUtf8(QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact));
}

// Reads what toJsonObject writes. Every key but "characters" is required, and the first one that
// is missing or of the wrong type throws, so no partly filled hot key is returned.
GlobalKeybindPreference GlobalKeybindPreference::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonDecodingError(QStringLiteral("The hot key is not a JSON object."));
    const QJsonObject object = document.object();
    auto flag = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        // A missing key gives an undefined value, which is not a Bool, so it is refused here as
        // well. There is no conversion: 1 and "true" also throw.
        if (!value.isBool())
            throw JsonDecodingError(
                QStringLiteral("The hot key needs a Bool \"%1\".").arg(QLatin1String(key)));
        return value.toBool();
    };
    auto number = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        const double n = value.toDouble(-1);
        // The range is tested before the cast, since converting a double outside the range of
        // quint32 is undefined in C++. The cast back then finds fractions: 12.5 becomes 12 and is
        // refused, while 4294967295 is accepted.
        if (!value.isDouble() || n < 0 || n > 4294967295.0 ||
            n != static_cast<double>(static_cast<quint32>(n)))
            throw JsonDecodingError(
                QStringLiteral("The hot key needs an unsigned 32-bit \"%1\".").arg(QLatin1String(key)));
        return static_cast<quint32>(n);
    };
    GlobalKeybindPreference p;
    p.function = flag("function");
    p.control = flag("control");
    p.command = flag("command");
    p.shift = flag("shift");
    p.option = flag("option");
    p.capsLock = flag("capsLock");
    p.carbonFlags = number("carbonFlags");
    const QJsonValue characters = object.value(QStringLiteral("characters"));
    if (characters.isString())
        p.characters = characters.toString();
    else if (!characters.isUndefined() && !characters.isNull())
        throw JsonDecodingError(QStringLiteral("The hot key's \"characters\" must be text."));
    p.keyCode = number("keyCode");
    return p;
}

// ---- PreferencesHub

PreferencesHub& PreferencesHub::shared()
{
    // Created on first use and never deleted, so the reference stays valid even while the
    // program's other statics are being destroyed.
    static PreferencesHub* hub = new PreferencesHub();
    return *hub;
}

// ---- Preferences

Preferences::Preferences(Container* container) : container(container)
{
    // The order matters. Defaults are registered first so that reads of unset keys can find them,
    // and the migration comes before loadCache so that the cache already holds an icon setting it
    // has changed.
    UserDefaults::standard()->registerDefaults(defaultsToRegister());
    handleFirstTimeLaunch();
    loadCache();
}

// Collects the values that apply while nothing is stored. The hot key is left out because it has
// no default: until one is set, it must read as absent. The keys added after the loop are counters
// and notes of the program's own, not rows of the table.
QVariantHash Preferences::defaultsToRegister()
{
    QVariantHash defaults;
    for (const Row& r : table())
        if (r.name != PreferenceName::globalHotkey)
            defaults.insert(QString::fromLatin1(r.key), r.defaultValue);
    defaults.insert(QStringLiteral("last_automatic_update_check"), 0);
    defaults.insert(QStringLiteral("update_check_failure_count"), 0);
    defaults.insert(Stats::key(InternalStats::launchCount), 0);
    defaults.insert(Stats::key(InternalStats::switchCount), 0);
    defaults.insert(Stats::key(InternalStats::didSeeSponsorEncouragement), false);
    defaults.insert(Stats::key(InternalStats::lastGlobalPhpVersion), QString());
    return defaults;
}

void Preferences::handleFirstTimeLaunch()
{
    auto defaults = UserDefaults::standard();
    // On the first launch only the marker is stored; the migration below is left to later
    // launches.
    if (!defaults->boolForKey(launchedBefore)) {
        Log::info("Saving first-time preferences!");
        defaults->set(launchedBefore, true);
        defaults->sync();
        return;
    }
    const auto obsolete = defaults->storedValue(obsoleteIconSetting);
    // Only a stored false is migrated, as it means that the user wanted no icon. A stored true
    // changes nothing. Removing the old key keeps a later launch from overwriting an icon type
    // chosen since then.
    if (obsolete && !UserDefaults::toBool(*obsolete)) {
        Log::info("The preference where the user chose no icon has been migrated over.");
        defaults->set(Preference::key(PreferenceName::iconTypeToDisplay), QStringLiteral("none"));
        defaults->remove(obsoleteIconSetting);
        defaults->sync();
    }
}

// Builds a complete set with one entry for each row. A boolean row always gets a Bool, which
// isEnabled relies on, while a text setting without a value gets an invalid QVariant, which
// cachedText reports as nothing.
QHash<PreferenceName, QVariant> Preferences::readAll()
{
    auto defaults = UserDefaults::standard();
    QHash<PreferenceName, QVariant> values;
    for (const Row& r : table()) {
        const QString key = QString::fromLatin1(r.key);
        if (r.type == PreferenceType::string) {
            const auto text = defaults->stringForKey(key);
            values.insert(r.name, text ? QVariant(*text) : QVariant());
        } else {
            values.insert(r.name, QVariant(defaults->boolForKey(key)));
        }
    }
    return values;
}

void Preferences::loadCache()
{
    // The settings are read before the lock is taken, so readers of the cache wait only for the
    // merge and the swap.
    auto values = readAll();
    std::scoped_lock lock(m_cacheLock);
    // Values for this run are laid over the stored ones. Without this step, changing one setting
    // would undo such a value for every other.
    for (auto it = m_forThisRun.cbegin(); it != m_forThisRun.cend(); ++it)
        values.insert(it.key(), it.value());
    m_cachedPreferences = std::move(values);
}

void Preferences::setForThisRun(PreferenceName name, const QVariant& value)
{
    // A reset value falls back to its registered default, as the stored setting does.
    const QVariant inForce = value.isValid() ? value : defaultsToRegister().value(Preference::key(name), QVariant());
    // Both maps change under one lock: the cache serves readers at once, and m_forThisRun lets the
    // value survive the next loadCache. Nothing is stored and no signal is sent.
    std::scoped_lock lock(m_cacheLock);
    m_forThisRun.insert(name, inForce);
    m_cachedPreferences.insert(name, inForce);
}

bool Preferences::isEnabled(PreferenceName name) const
{
    const QVariant value = cached(name);
    // Asking for a text setting, or for one that the cache does not hold, is a programming error
    // and ends the program instead of passing for false.
    if (value.typeId() != QMetaType::Bool)
        qFatal("Fatal error: %s is not a valid boolean preference!", qPrintable(Preference::caseName(name)));
    return value.toBool();
}

QVariant Preferences::cached(PreferenceName name) const
{
    std::scoped_lock lock(m_cacheLock);
    return m_cachedPreferences.value(name);
}

QHash<PreferenceName, QVariant> Preferences::cachedPreferences() const
{
    std::scoped_lock lock(m_cacheLock);
    // The copy is made under the lock, so it is a consistent snapshot that later changes do not
    // reach.
    return m_cachedPreferences;
}

std::optional<QString> Preferences::cachedText(PreferenceName name) const
{
    const QVariant value = cached(name);
    // Tells unset from empty: a hot key never set gives nothing, while a language override left at
    // its default gives an empty text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Changes a setting through the preferences of the shared container, for callers that hold no
// Preferences object. The container must be bound by then; otherwise the program ends here.
void Preferences::update(PreferenceName name, const QVariant& value, bool notify)
{
    auto container = ProgramState::shared().container;
    if (!container || !container->preferences)
        qFatal("Preferences were changed before the container was bound.");
    container->preferences->set(name, value, notify);
}

void Preferences::set(PreferenceName name, const QVariant& value, bool notify)
{
    auto defaults = UserDefaults::standard();
    // Storing comes first because loadCache reads the settings again: reloading before this would
    // bring the old value back into the cache.
    defaults->set(Preference::key(name), value);
    defaults->sync();
    // A value put in force for this run stays so until the user changes that setting.
    {
        // The block ends before loadCache is called, which takes the same lock itself.
        std::scoped_lock lock(m_cacheLock);
        m_forThisRun.remove(name);
    }
    loadCache();
    // Sent after the cache is rebuilt and with no lock held, so a receiver can read the new value
    // directly.
    if (notify)
        Q_EMIT PreferencesHub::shared().preferencesUpdated();
}

CustomPrefs Preferences::customPreferences() const
{
    // The custom preferences have a lock of their own, so replacing them does not hold up readers
    // of the cache. Callers get a copy.
    std::scoped_lock lock(m_customLock);
    return m_customPreferences;
}

void Preferences::setCustomPreferences(const CustomPrefs& prefs)
{
    std::scoped_lock lock(m_customLock);
    m_customPreferences = prefs;
}

// ---- The custom configuration file

namespace {

const QString configFile = QStringLiteral("~/.config/karstwell/config.json");
const QString legacyConfigFile = QStringLiteral("~/.karstwell.conf.json");

} // namespace

QCoro::Task<> Preferences::loadCustomPreferences()
{
    // Lines are named locals: g++ 12 can destroy a temporary inside a co_await expression twice.
    const QString makeFolder = QStringLiteral("mkdir -p ~/.config/karstwell");
    // The folder has to exist before the copy below can put a file into it.
    co_await container->shell->pipe(makeFolder);

    auto filesystem = container->filesystem;
    // The old file is used only while there is no new one, so a configuration already in the new
    // place is not overwritten. It is copied and stays where it was.
    if (filesystem->fileExists(legacyConfigFile) && !filesystem->fileExists(configFile)) {
        Log::info("An outdated configuration file was found. Moving it...");
        const QString copy = QStringLiteral("cp ~/.karstwell.conf.json ~/.config/karstwell/config.json");
        co_await container->shell->pipe(copy);
        Log::info("The configuration file was copied successfully!");
    }

    // Asked again after the copy, so a file that has just been brought over is loaded in the same
    // call.
    if (!filesystem->fileExists(configFile)) {
        Log::info("There was no ~/.config/karstwell/config.json file to be loaded.");
        co_return;
    }

    Log::info("A custom ~/.config/karstwell/config.json file was found. Attempting to parse...");
    // The lambda uses this object while the coroutine is suspended, so the Preferences must stay
    // alive until the task has ended.
    auto parse = [this] { return parseCustomPreferences(); };
    co_await runBlocking(std::move(parse));
}

// Reads, decodes and applies the file. Returning false means that it could not be read or decoded;
// the custom preferences and the shell's exports then stay as they were.
bool Preferences::parseCustomPreferences()
{
    QByteArray bytes;
    try {
        const QString text = container->filesystem->getStringFromFile(configFile);
        // Throws the error that a failed read would, so both cases share the warning and the
        // return below.
        if (holdsBytesThatAreNotUtf8(text))
            throw FileSystemError(QStringLiteral("not UTF-8"));
        bytes = text.toUtf8();
    } catch (const FileSystemError&) {
        Log::warn("The ~/.config/karstwell/config.json file could not be read as UTF-8.");
        return false;
    }

    CustomPrefs prefs;
    try {
        // Decoded into a local value first: a malformed file throws here, before anything in force
        // has been replaced.
        prefs = CustomPrefs::fromJson(bytes);
    } catch (const JsonDecodingError&) {
        Log::warn("The ~/.config/karstwell/config.json file seems to be malformed.");
        return false;
    }

    Log::info("The ~/.config/karstwell/config.json file was successfully parsed.");
    setCustomPreferences(prefs);

    if (prefs.presets && !prefs.presets->isEmpty())
        Log::info(QStringLiteral("There are %1 custom presets.").arg(prefs.presets->size()));
    if (prefs.services && !prefs.services->isEmpty())
        Log::info(QStringLiteral("There are custom services: ") + quotedList(*prefs.services));
    if (prefs.environmentVariables && !prefs.environmentVariables->isEmpty()) {
        Log::info("Configuring the additional exports...");
        // Exported values often hold tokens: only their names go to the log.
        Log::info(QStringLiteral("Custom exports: ") + quotedList(prefs.environmentVariables->keys()));
        // A name goes into every shell line as it is, so only plain variable names are taken.
        static const QRegularExpression plainName = wholeTextPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
        QHash<QString, QString> exports;
        for (auto it = prefs.environmentVariables->begin(); it != prefs.environmentVariables->end(); ++it) {
            // The whole name has to match: MY_VAR2 is taken, while 2ND and A-B are skipped with a
            // warning. One bad name does not hold back the others.
            if (matchesWhole(plainName, it.key()))
                exports.insert(it.key(), it.value());
            else
                Log::warn(QStringLiteral("The export \"") + it.key() +
                          QStringLiteral("\" is not a valid variable name and was skipped."));
        }
        // The accepted exports are passed on in one call after the loop, so the shell is not
        // handed a half-built set.
        container->shell->setExports(exports);
    }
    return true;
}
