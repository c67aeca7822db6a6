#pragma once

#include "core/settings/Preferences.h"
#include "onboarding/settings/SettingsRows.h"

#include <QList>

// What a settings change asks of the rest of the program; the program installs the status
// menu's own refresh here.
namespace SettingsActions {
// Refresh the status item's icon.
inline std::function<void()> refreshIcon;
// Rebuild the status menu.
inline std::function<void()> rebuildMenu;
// Reload the services' status, then rebuild the menu.
inline std::function<void()> reloadServicesAndMenu;
void iconAndMenu();
void icon();
void servicesAndMenu();
} // namespace SettingsActions

// The four tabs of the settings window. Each builds its rows when made.
namespace SettingsTabs {
QWidget* general();
QWidget* appearance();
QWidget* menuStructure();
QWidget* notifications();
// The language pop-up's choices: the system's language, then every localisation.
QList<PreferenceDropdownOption> languageOptions();

// One row of the menu-contents tab.
struct Feature
{
    QString key;
    PreferenceName preference;
    bool condition;
};
QList<Feature> menuFeatures();
} // namespace SettingsTabs
