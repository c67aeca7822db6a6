/*
 * Assembles the tabs of the settings window from toggle, picker, hotkey and login item rows, and
 * maps a changed setting to a refresh of the status menu. A row stores its preference and then
 * runs its action; the SettingsActions functions do not refresh at once but queue the installed
 * hook, or a plain menu rebuild if there is none. Rows that depend on Valet are chosen while a tab
 * is built, so an open tab does not follow a later change until it is built again. The tabs are
 * returned without a parent, and the caller must take ownership.
 */
#include "onboarding/settings/SettingsTabs.h"

#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/settings/Localization.h"
#include "onboarding/settings/PreferencesWindowController.h"
#include "onboarding/settings/SettingsHotkeyRow.h"
#include "php/PhpStatusMenu.h"
#include "valet/Valet.h"

#include <QLocale>
#include <QTimer>

namespace {
bool valetInstalled()
{
    // A missing container or Valet object counts as not installed, so the tabs can ask without
    // checking first.
    Container* container = ProgramState::shared().container.get();
    return container && container->valet && container->valet->installed();
}

void later(std::function<void()> work)
{
    // The zero timer runs the work from the event loop, after the checkbox or pop-up handler that
    // asked for it has returned. An empty function is dropped, since calling one would throw. The
    // work is held by value, so a hook swapped in the meantime does not affect what is already
    // queued.
    if (work)
        QTimer::singleShot(0, qApp, std::move(work));
}

// An empty function: the rows test their action before calling it, so a row given this one only
// stores its preference.
const std::function<void()> none;

// A checkbox row; a null section continues the section above.
SettingsToggleRow* toggle(const char* section, const char* title, const char* description,
                          PreferenceName preference, std::function<void()> action)
{
    // Keys are read as Latin-1, so they must stay within that character set.
    return new SettingsToggleRow(
        section ? std::optional<QString>(QString::fromLatin1(section)) : std::nullopt,
        QString::fromLatin1(title), QString::fromLatin1(description), preference, std::move(action));
}
} // namespace

void SettingsActions::icon()
{
    // The hook is looked up at the time of the change, so one installed after the tabs were built
    // is still used.
    later(refreshIcon ? refreshIcon : [] { PhpStatusMenu::shared().rebuild(); });
}

void SettingsActions::iconAndMenu()
{
    // The two steps fall back separately: with only refreshIcon installed, the icon step uses it
    // and the menu step calls rebuild.
    icon();
    later(rebuildMenu ? rebuildMenu : [] { PhpStatusMenu::shared().rebuild(); });
}

void SettingsActions::servicesAndMenu()
{
    later(reloadServicesAndMenu ? reloadServicesAndMenu : [] { PhpStatusMenu::shared().rebuild(); });
}

QList<PreferenceDropdownOption> SettingsTabs::languageOptions()
{
    // The first choice stores an empty string. SettingsPickerRow also reads an absent preference
    // as empty, so this entry is the one selected when no language has been set.
    QList<PreferenceDropdownOption> options{{QStringLiteral("System Default"), QString()}};
    for (const QString& code : Localization::availableLanguages()) {
        if (code == QLatin1String("Base"))
            continue;
        // For the code nl this gives Dutch, while nl is what gets stored. If Qt returns no name,
        // the code itself is shown.
        const QString name = QLocale().languageToString(QLocale(code).language());
        options.append({name.isEmpty() ? code : name, code});
    }
    return options;
}

QWidget* SettingsTabs::general()
{
    using P = PreferenceName;
    auto* tab = new SettingsTabContainer;
    tab->setObjectName(QStringLiteral("GeneralSettingsView"));
    // No localization prefix is passed, because languageOptions already supplies finished names
    // instead of key parts.
    tab->addRow(
        new SettingsPickerRow(QStringLiteral("prefs.language"), QStringLiteral("prefs.language_options_desc"),
                              languageOptions(), std::nullopt, P::languageOverride,
                              [] { PreferencesWindowController::reopenWindowsAfterLanguageChange(); }));
    tab->addRow(toggle("prefs.php_doctor", "prefs.php_doctor_suggestions_title",
                       "prefs.php_doctor_suggestions_desc", P::showPhpDoctorSuggestions,
                       SettingsActions::iconAndMenu));
    tab->addRow(toggle("prefs.services", "prefs.auto_restart_services_title",
                       "prefs.auto_restart_services_desc", P::autoServiceRestartAfterExtensionToggle, none));
    tab->addRow(toggle("prefs.switcher", "prefs.auto_composer_update_title",
                       "prefs.auto_composer_update_desc", P::autoComposerGlobalUpdateAfterSwitch, none));
    // This row takes no preference or action, as it loads, registers and stores its shortcut
    // itself.
    tab->addRow(new SettingsHotkeyRow);
    tab->addRow(toggle("prefs.integrations", "prefs.open_protocol_title", "prefs.open_protocol_desc",
                       P::allowProtocolForIntegrations, none));
    tab->addRow(toggle("prefs.updates", "prefs.automatic_update_check_title",
                       "prefs.automatic_update_check_desc", P::automaticBackgroundUpdateCheck, none));
    tab->addRow(new SettingsLoginItemRow);
    return tab;
}

QWidget* SettingsTabs::appearance()
{
    using P = PreferenceName;
    auto* tab = new SettingsTabContainer;
    tab->setObjectName(QStringLiteral("AppearanceSettingsView"));
    tab->addRow(toggle("prefs.dynamic_icon", "prefs.dynamic_icon_title", "prefs.dynamic_icon_desc",
                       P::shouldDisplayDynamicIcon, SettingsActions::icon));
    // No section key, so the pop-up continues the dynamic icon section above it. Each word serves
    // twice: elephant is the stored value and also the end of the key prefs.icon_options.elephant.
    tab->addRow(new SettingsPickerRow(std::nullopt, QStringLiteral("prefs.icon_options_desc"),
                                      {{QStringLiteral("php"), QStringLiteral("php")},
                                       {QStringLiteral("elephant"), QStringLiteral("elephant")},
                                       {QStringLiteral("none"), QStringLiteral("none")}},
                                      QStringLiteral("prefs.icon_options"), P::iconTypeToDisplay,
                                      SettingsActions::icon));
    tab->addRow(toggle("prefs.info_density", "prefs.display_full_php_version",
                       "prefs.display_full_php_version_desc", P::fullPhpVersionDynamicIcon,
                       SettingsActions::iconAndMenu));
    tab->addRow(toggle("prefs.hide_auto_detected_services", "prefs.hide_auto_detected_services_title",
                       "prefs.hide_auto_detected_services_desc", P::hideAutoDetectedServicesInMenu,
                       SettingsActions::servicesAndMenu));
    return tab;
}

QList<SettingsTabs::Feature> SettingsTabs::menuFeatures()
{
    using P = PreferenceName;
    const bool valet = valetInstalled();
    // The order here is the order of the rows. Entries whose condition is false stay in the list
    // and are skipped by menuStructure: without Valet, eight of the ten are shown.
    return {{QStringLiteral("prefs.display_global_version_switcher"), P::displayGlobalVersionSwitcher, true},
            {QStringLiteral("prefs.display_services_manager"), P::displayServicesManager, valet},
            {QStringLiteral("prefs.display_valet_integration"), P::displayValetIntegration, valet},
            {QStringLiteral("prefs.display_php_config_finder"), P::displayPhpConfigFinder, true},
            {QStringLiteral("prefs.display_composer_toolkit"), P::displayComposerToolkit, true},
            {QStringLiteral("prefs.display_limits_widget"), P::displayLimitsWidget, true},
            {QStringLiteral("prefs.display_extensions"), P::displayExtensions, true},
            {QStringLiteral("prefs.display_presets"), P::displayPresets, true},
            {QStringLiteral("prefs.display_misc"), P::displayMisc, true},
            {QStringLiteral("prefs.display_driver"), P::displayDriver, true}};
}

QWidget* SettingsTabs::menuStructure()
{
    auto* tab = new SettingsTabContainer;
    tab->setObjectName(QStringLiteral("MenuStructureSettingsView"));
    // Marks the first row shown, not the first in the list, so the section heading survives if the
    // leading entry is ever skipped.
    bool first = true;
    for (const Feature& feature : menuFeatures()) {
        if (!feature.condition)
            continue;
        // The description key is derived from the title key, so prefs.display_misc needs a
        // matching prefs.display_misc_desc. A new feature must have both texts.
        tab->addRow(new SettingsToggleRow(
            first ? std::optional<QString>(QStringLiteral("prefs.menu_contents")) : std::nullopt, feature.key,
            feature.key + QStringLiteral("_desc"), feature.preference, SettingsActions::iconAndMenu));
        first = false;
    }
    return tab;
}

QWidget* SettingsTabs::notifications()
{
    using P = PreferenceName;
    const bool valet = valetInstalled();
    auto* tab = new SettingsTabContainer;
    tab->setObjectName(QStringLiteral("NotificationsSettingsView"));
    // A null section continues the one above. Unlike in menuStructure, the heading belongs to a
    // fixed row, so a row that opens a section with more rows under it must not be hidden by
    // itself, or those rows would appear under the previous heading.
    struct Row
    {
        const char* section;
        const char* key;
        P preference;
        bool shown;
    };
    // Without Valet, the secure status, PHP-FPM and TLD rows drop out and four of the seven
    // remain. The warnings heading then goes too, because the TLD row is the only one in its
    // section.
    const QList<Row> rows{
        {"prefs.notifications", "prefs.notify_about_version_change", P::notifyAboutVersionChange, true},
        {nullptr, "prefs.notify_about_presets", P::notifyAboutPresets, true},
        {nullptr, "prefs.notify_about_secure_status", P::notifyAboutSecureToggle, valet},
        {nullptr, "prefs.notify_about_composer_success", P::notifyAboutGlobalComposerStatus, true},
        {nullptr, "prefs.notify_about_services", P::notifyAboutServices, true},
        {nullptr, "prefs.notify_about_php_fpm_change", P::notifyAboutPhpFpmRestart, valet},
        {"prefs.warnings", "prefs.warn_about_non_standard_tld", P::warnAboutNonStandardTLD, valet}};
    for (const Row& row : rows) {
        if (!row.shown)
            continue;
        const QString key = QString::fromLatin1(row.key);
        tab->addRow(new SettingsToggleRow(
            row.section ? std::optional<QString>(QString::fromLatin1(row.section)) : std::nullopt, key,
            key + QStringLiteral("_desc"), row.preference, none));
    }
    return tab;
}
