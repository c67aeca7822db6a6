/*
 * Checks the table of preferences, the cache and store behind Preferences, and the text and JSON
 * forms of the global shortcut. A PrefsEnvironment supplies a settings store and makes the
 * Preferences object on top of it, so a test puts stored values in place before calling
 * makePreferences(), which reads them into the cache. Changes then go through the static
 * Preferences::update(), which reaches that object's cache, the store and, on request, the
 * listeners of PreferencesHub. Restarts are played by giving a second environment the same
 * settings file.
 */
#include "PreferencesTestSupport.h"

#include "core/JsonDecodingError.h"
#include "core/settings/UserDefaultsOnSettings.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

using namespace kwprefs;
using N = PreferenceName;

// Looks at the table as a whole: 28 names with 28 distinct keys, of which 3 hold text and the
// other 25 must have a boolean default.
TEST(PreferenceTable, NamesKeysTypesAndDefaults)
{
    ASSERT_EQ(Preference::all().size(), 28);
    int strings = 0;
    QSet<QString> keys;
    for (PreferenceName name : Preference::all()) {
        keys.insert(Preference::key(name));
        // The key must lead back to the same name, which also fails if two names share a key.
        EXPECT_EQ(Preference::fromKey(Preference::key(name)), name);
        if (Preference::type(name) == PreferenceType::string)
            ++strings;
        else
            EXPECT_EQ(Preference::defaultValue(name).typeId(), QMetaType::Bool)
                << Preference::caseName(name).toStdString();
    }
    EXPECT_EQ(keys.size(), 28);
    EXPECT_EQ(strings, 3);
    EXPECT_EQ(Preference::type(N::globalHotkey), PreferenceType::string);
    EXPECT_EQ(Preference::type(N::iconTypeToDisplay), PreferenceType::string);
    EXPECT_EQ(Preference::type(N::languageOverride), PreferenceType::string);
    // These keys cannot be worked out from the names of their cases, so a renamed case must not be
    // allowed to change them.
    EXPECT_EQ(Preference::key(N::automaticBackgroundUpdateCheck), "backgroundUpdateCheck");
    EXPECT_EQ(Preference::key(N::notifyAboutServices), "notify_about_services_restart");
    EXPECT_EQ(Preference::key(N::fullPhpVersionDynamicIcon), "full_php_in_menu_bar");
    EXPECT_EQ(Preference::caseName(N::displayDriver), "displayDriver");

    // Every default is registered except the hot key's, along with the statistics' own.
    const QVariantHash registered = Preferences::defaultsToRegister();
    EXPECT_FALSE(registered.contains("global_hotkey"));
    EXPECT_EQ(registered.value("auto_composer_global_update_after_switch"), QVariant(false));
    EXPECT_EQ(registered.value("language_override"), QVariant(QString()));
    EXPECT_EQ(registered.value("icon_type_to_display"), QVariant("php"));
    EXPECT_EQ(registered.value("times_launched"), QVariant(0));
    EXPECT_EQ(registered.value("did_see_sponsor_encouragement"), QVariant(false));
    EXPECT_EQ(registered.value("last_global_php_version"), QVariant(QString()));
    EXPECT_EQ(registered.value("update_check_failure_count"), QVariant(0));
    // The 27 are the 28 preferences less the hot key; the 6 are keys that belong to no
    // PreferenceName, four of which are checked by value above.
    EXPECT_EQ(registered.size(), 27 + 6);
}

// The whole table as the settings window, the menu and older releases know it: a changed key or
// default silently resets or loses a user's setting.
TEST(PreferenceTable, EveryNameHasItsKeyAndRegisteredDefault)
{
    struct Row
    {
        PreferenceName name;
        const char* key;
        // An invalid QVariant says that the key must not be registered at all, as for
        // global_hotkey; an empty string is a registered default like any other.
        QVariant registered;
    };
    const Row rows[] = {
        {N::autoServiceRestartAfterExtensionToggle, "auto_restart_after_extension_toggle", QVariant(true)},
        {N::autoComposerGlobalUpdateAfterSwitch, "auto_composer_global_update_after_switch", QVariant(false)},
        {N::allowProtocolForIntegrations, "allow_protocol_for_integrations", QVariant(false)},
        {N::globalHotkey, "global_hotkey", QVariant()},
        {N::automaticBackgroundUpdateCheck, "backgroundUpdateCheck", QVariant(true)},
        {N::showPhpDoctorSuggestions, "show_php_doctor_suggestions", QVariant(true)},
        {N::languageOverride, "language_override", QVariant(QString())},
        {N::shouldDisplayDynamicIcon, "use_dynamic_icon", QVariant(true)},
        {N::iconTypeToDisplay, "icon_type_to_display", QVariant(QStringLiteral("php"))},
        {N::fullPhpVersionDynamicIcon, "full_php_in_menu_bar", QVariant(false)},
        {N::hideAutoDetectedServicesInMenu, "hide_auto_detected_services_in_menu", QVariant(true)},
        {N::warnAboutNonStandardTLD, "warn_about_non_standard_tld", QVariant(true)},
        {N::notifyAboutVersionChange, "notify_about_version_change", QVariant(true)},
        {N::notifyAboutPhpFpmRestart, "notify_about_php_fpm_restart", QVariant(true)},
        {N::notifyAboutServices, "notify_about_services_restart", QVariant(true)},
        {N::notifyAboutPresets, "notify_about_presets", QVariant(true)},
        {N::notifyAboutSecureToggle, "notify_about_secure_toggle", QVariant(true)},
        {N::notifyAboutGlobalComposerStatus, "notify_about_composer_status", QVariant(true)},
        {N::displayGlobalVersionSwitcher, "display_global_version_switcher", QVariant(true)},
        {N::displayServicesManager, "display_services_manager", QVariant(true)},
        {N::displayValetIntegration, "display_valet_integration", QVariant(true)},
        {N::displayPhpConfigFinder, "display_php_config_finder", QVariant(true)},
        {N::displayComposerToolkit, "display_composer_toolkit", QVariant(true)},
        {N::displayLimitsWidget, "display_limits_widget", QVariant(true)},
        {N::displayExtensions, "display_extensions", QVariant(true)},
        {N::displayPresets, "display_presets", QVariant(true)},
        {N::displayMisc, "display_misc", QVariant(true)},
        {N::displayDriver, "display_driver", QVariant(true)},
    };
    // The loop below uses one index for both lists, so unequal lengths must stop the test here.
    ASSERT_EQ(std::size(rows), size_t(Preference::all().size()));
    const QVariantHash registered = Preferences::defaultsToRegister();
    PrefsEnvironment env;
    Preferences& prefs = env.makePreferences();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(Preference::all().at(qsizetype(i)), row.name) << row.key; // declaration order
        EXPECT_EQ(Preference::key(row.name), row.key);
        EXPECT_EQ(registered.value(row.key), row.registered) << row.key;
        // A lookup of a missing key gives an invalid QVariant and would pass the comparison above,
        // so presence is checked separately: a key is registered exactly when its row has a valid
        // value.
        EXPECT_EQ(registered.contains(row.key), row.registered.isValid()) << row.key;
        // A fresh store reads every default through the cache.
        if (Preference::type(row.name) == PreferenceType::boolean)
            EXPECT_EQ(prefs.isEnabled(row.name), row.registered.toBool()) << row.key;
        else
            EXPECT_EQ(prefs.cached(row.name), row.registered) << row.key;
    }
}

TEST(Preferences, AFreshStoreIsMarkedLaunchedAndReadsTheDefaults)
{
    PrefsEnvironment env;
    // Started first, since the message about first-time preferences is written while the
    // Preferences object is being made.
    CapturedLog log;
    Preferences& prefs = env.makePreferences();
    EXPECT_TRUE(log.text().contains("Saving first-time preferences!"));
    EXPECT_EQ(env.defaults->storedValue("launched_before"), QVariant(true));
    EXPECT_FALSE(prefs.isEnabled(N::allowProtocolForIntegrations));
    EXPECT_TRUE(prefs.isEnabled(N::displayMisc));
    EXPECT_EQ(prefs.cachedText(N::iconTypeToDisplay), "php");
    // An empty text is a value and differs from none: the language has an empty default, while the
    // hot key, with no default, gives no text at all.
    EXPECT_EQ(prefs.cachedText(N::languageOverride), QString());
    EXPECT_FALSE(prefs.cachedText(N::globalHotkey));
    // The cache holds every name; booleans always as booleans.
    const auto cache = prefs.cachedPreferences();
    EXPECT_EQ(cache.size(), 28);
    for (PreferenceName name : Preference::all()) {
        if (Preference::type(name) == PreferenceType::boolean) {
            EXPECT_EQ(cache.value(name).typeId(), QMetaType::Bool);
        }
    }
    // Registered defaults are not stored.
    EXPECT_FALSE(env.defaults->storedValue("display_misc"));
}

TEST(Preferences, StoredValuesWinOverDefaults)
{
    PrefsEnvironment env;
    // The values are stored before the Preferences object is made, as they would be at a later
    // launch, and marking the store as launched keeps this from being treated as the first one.
    env.defaults->set("launched_before", true);
    env.defaults->set("display_misc", false);
    env.defaults->set("allow_protocol_for_integrations", "YES"); // read the way the platform reads text
    // Any number other than zero reads as true for a boolean preference, so 7 switches the icon
    // on.
    env.defaults->set("use_dynamic_icon", 7);
    env.defaults->set("icon_type_to_display", "elephant");
    Preferences& prefs = env.makePreferences();
    EXPECT_FALSE(prefs.isEnabled(N::displayMisc));
    EXPECT_TRUE(prefs.isEnabled(N::allowProtocolForIntegrations));
    EXPECT_TRUE(prefs.isEnabled(N::shouldDisplayDynamicIcon));
    EXPECT_EQ(prefs.cachedText(N::iconTypeToDisplay), "elephant");
}

// A stored "off" in the old setting becomes the icon type "none", and the old key is then removed.
// A stored "on" already matches the default "php", so nothing is migrated and the key stays. On
// the very first launch neither happens, even for "off".
TEST(Preferences, TheObsoleteIconSettingIsMigratedFromTheSecondLaunchOn)
{
    struct Case
    {
        bool launchedBefore;
        // Held as a QVariant because the same "off" may be stored as a boolean or as the text
        // "false", and both must migrate.
        QVariant obsolete;
        QString icon;
        bool obsoleteRemains;
    } cases[] = {
        {true, false, "none", false},
        {true, "false", "none", false}, // a settings file keeps booleans as text
        {true, true, "php", true},
        {false, false, "php", true}, // the very first launch leaves it for the next one
    };
    for (const Case& c : cases) {
        PrefsEnvironment env;
        if (c.launchedBefore)
            env.defaults->set("launched_before", true);
        env.defaults->set("add_php_to_icon", c.obsolete);
        CapturedLog log;
        Preferences& prefs = env.makePreferences();
        // The icon turns to "none" exactly in the rows that migrate, so the expected log message
        // is derived from it instead of having a column of its own.
        const bool migrated = c.icon == "none";
        EXPECT_EQ(prefs.cachedText(N::iconTypeToDisplay), c.icon) << c.obsolete.toString().toStdString();
        EXPECT_EQ(env.defaults->storedValue("add_php_to_icon").has_value(), c.obsoleteRemains);
        EXPECT_EQ(log.text().contains("The preference where the user chose no icon has been migrated over."),
                  migrated);
    }
}

TEST(Preferences, UpdatesAreStoredFlushedAndAnnounced)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("defaults.ini");
    {
        // The block ends this environment before the next one opens the same file, as a restart of
        // the program would.
        PrefsEnvironment env(false, std::make_shared<UserDefaultsOnSettings>(file));
        Preferences& prefs = env.makePreferences();
        int announced = 0;
        // Serves as the context of the connection. It is declared after the counter and so
        // destroyed before it, which ends the connection while the counter captured by reference
        // still exists.
        QObject receiver;
        QObject::connect(&PreferencesHub::shared(), &PreferencesHub::preferencesUpdated, &receiver,
                         [&] { ++announced; });

        // The last argument asks for an announcement: this call raises the counter to 1, the one
        // for the hot key with false leaves it there, and the removal further down raises it to 2.
        // The cache is up to date as soon as each call returns.
        Preferences::update(N::allowProtocolForIntegrations, true, true);
        EXPECT_TRUE(prefs.isEnabled(N::allowProtocolForIntegrations));
        EXPECT_EQ(announced, 1);

        Preferences::update(N::globalHotkey, "{\"a\":1}", false);
        EXPECT_EQ(prefs.cachedText(N::globalHotkey), "{\"a\":1}");
        EXPECT_EQ(announced, 1);

        // Another reader of the same file sees the change once the writer thread has written it.
        EXPECT_TRUE(kwtest::spinUntil([&] {
            // A new reader for each try, so that every look starts from what is on disk and not
            // from what an earlier reader loaded.
            UserDefaultsOnSettings other(file);
            return other.boolForKey("allow_protocol_for_integrations") &&
                   other.stringForKey("global_hotkey") == QStringLiteral("{\"a\":1}");
        }, 60000));

        // An absent value removes the key.
        Preferences::update(N::globalHotkey, QVariant(), true);
        // The hot key has no registered default to fall back on, so removing it leaves no text,
        // where another preference would return to its default.
        EXPECT_FALSE(prefs.cachedText(N::globalHotkey));
        EXPECT_TRUE(kwtest::spinUntil([&] { return !UserDefaultsOnSettings(file).storedValue("global_hotkey"); }, 60000));
        EXPECT_EQ(announced, 2);
    }
    // The next launch reads what was stored.
    PrefsEnvironment next(false, std::make_shared<UserDefaultsOnSettings>(file));
    EXPECT_TRUE(next.makePreferences().isEnabled(N::allowProtocolForIntegrations));
}

// A described machine (the demo's in-memory files) keeps the user's settings across a restart as
// the disk does; only what the machine itself puts in force stays with that run.
TEST(Preferences, EverySettingIsKeptForTheNextStartOnEveryMachine)
{
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "on a described machine" : "on this computer");
        QTemporaryDir dir;
        const QString file = dir.filePath("defaults.ini");
        QHash<N, QVariant> chosen;
        {
            PrefsEnvironment first(inMemory, std::make_shared<UserDefaultsOnSettings>(file));
            Preferences& prefs = first.makePreferences();
            for (const N name : Preference::all()) {
                // Each value differs from its default, so a setting that got lost shows up as the
                // default: booleans are turned round, and the three texts get values of their own.
                const QVariant value = Preference::type(name) == PreferenceType::boolean
                                           ? QVariant(!Preference::defaultValue(name).toBool())
                                           : QVariant(name == N::globalHotkey ? QStringLiteral("{\"k\":1}")
                                                      : name == N::languageOverride ? QStringLiteral("de")
                                                                                    : QStringLiteral("elephant"));
                chosen.insert(name, value);
                Preferences::update(name, value, false);
            }
            // The machine's own choice for this run, which the user then changes once.
            prefs.setForThisRun(N::displayMisc, true);
            // Overrides the stored false in the same way as the line above it does for
            // displayMisc, so that both show true until the user changes one.
            prefs.setForThisRun(N::displayPresets, true);
            // The user's stored choice is false, the opposite of the default, yet the value set
            // for this run wins.
            EXPECT_TRUE(prefs.isEnabled(N::displayMisc));
            // A change by the user ends the override: displayPresets reads false again, which is
            // also the value recorded in chosen, so the loop below needs no exception for it.
            Preferences::update(N::displayPresets, false, false);
            EXPECT_FALSE(prefs.isEnabled(N::displayPresets));
            for (const N name : Preference::all()) {
                // Left out because the run's own true is still in force here, while chosen holds
                // false.
                if (name != N::displayMisc) {
                    EXPECT_EQ(prefs.cached(name), chosen.value(name)) << qPrintable(Preference::key(name));
                }
            }
        }
        // The same file with a new environment stands for the next start. Now displayMisc is
        // compared too and must read the user's false, which shows that the run's value was never
        // stored.
        PrefsEnvironment second(inMemory, std::make_shared<UserDefaultsOnSettings>(file));
        Preferences& prefs = second.makePreferences();
        for (const N name : Preference::all())
            EXPECT_EQ(prefs.cached(name), chosen.value(name)) << qPrintable(Preference::key(name));
    }
}

// A value other than the default is stored first, so the reset has something to remove. An invalid
// QVariant then removes the key, and the cache must show the registered default at once, without a
// restart.
TEST(Preferences, AResetValueFallsBackToItsDefaultOnDiskAndInMemory)
{
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "on disk");
        PrefsEnvironment env(inMemory);
        Preferences& prefs = env.makePreferences();
        Preferences::update(N::warnAboutNonStandardTLD, false, false);
        Preferences::update(N::languageOverride, "de", false);
        Preferences::update(N::warnAboutNonStandardTLD, QVariant(), false);
        Preferences::update(N::languageOverride, QVariant(), false);
        EXPECT_TRUE(prefs.isEnabled(N::warnAboutNonStandardTLD));
        // Compared with an optional that holds an empty string, since a reset language must be
        // empty text and not an absent value.
        EXPECT_EQ(prefs.cachedText(N::languageOverride), std::optional<QString>(QString()));
    }
}

TEST(PreferencesDeathTest, AStringPreferenceAskedAsABooleanStopsTheProgram)
{
    // The child runs the test program anew up to the statement below, and the environment is built
    // inside that statement, so it lives in the process that is meant to die.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            PrefsEnvironment env;
            env.makePreferences().isEnabled(N::languageOverride);
        },
        "Fatal error: languageOverride is not a valid boolean preference!");
}

// The symbols come in one fixed order, whatever the order in which the flags were set, followed by
// the character in upper case: "k" is shown as K. Modifiers that are off leave no gap, so control
// and command alone give ⌃⌘K, and a shortcut with nothing set gives an empty text.
TEST(GlobalKeybindPreference, DescribesTheShortcutInTheFixedOrder)
{
    GlobalKeybindPreference all{true, true, true, true, true, true, 0, QStringLiteral("k"), 40};
    EXPECT_EQ(all.description(), QString::fromUtf8("Fn⌃⌥⌘⇧⇪K"));
    GlobalKeybindPreference some;
    some.control = true;
    some.command = true;
    some.characters = QStringLiteral("k");
    EXPECT_EQ(some.description(), QString::fromUtf8("⌃⌘K"));
    EXPECT_EQ(GlobalKeybindPreference().description(), QString());
}

TEST(GlobalKeybindPreference, ReadsAndWritesItsJson)
{
    GlobalKeybindPreference key{false, true, true, false, false, false, 4352, QStringLiteral("k"), 40};
    // Compares whole objects after a trip through JSON text, so a field left out on either side
    // shows up as a difference.
    EXPECT_EQ(GlobalKeybindPreference::fromJson(key.toJsonText().toUtf8()), key);

    // Characters are optional: without a value the key is left out of the object instead of being
    // written as null, and reading accepts its absence.
    key.characters.reset();
    EXPECT_FALSE(key.toJsonObject().contains("characters"));
    EXPECT_EQ(GlobalKeybindPreference::fromJson(key.toJsonText().toUtf8()), key);

    // The key code, unlike the characters, is required, so an object without it is refused instead
    // of being read as 0.
    QJsonObject withoutKeyCode = key.toJsonObject();
    withoutKeyCode.remove("keyCode");
    EXPECT_THROW(GlobalKeybindPreference::fromJson(QJsonDocument(withoutKeyCode).toJson()),
                 JsonDecodingError);
    QJsonObject negative = key.toJsonObject();
    // Flags below zero are refused and not wrapped round to a large number. Text that is not JSON
    // at all raises the same error, so a caller has one type to catch.
    negative.insert("carbonFlags", -1);
    EXPECT_THROW(GlobalKeybindPreference::fromJson(QJsonDocument(negative).toJson()), JsonDecodingError);
    EXPECT_THROW(GlobalKeybindPreference::fromJson("not json"), JsonDecodingError);
}
