#pragma once

#include "core/settings/Preset.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class Container;
class PhpExtension;

// Everything a status menu item can ask the controller to do.
enum class MenuAction
{
    linkPhpBinary,
    displayUnlinkedInfo,
    switchToPhpVersion,
    showIncompatiblePhpVersionsAlert,
    openValetConfigFolder,
    openDomainList,
    openPhpVersionManager,
    openPhpExtensionManager,
    openPhpConfigEditor,
    openActiveConfigFolder,
    openKarstwellConfigurationFile,
    openPhpInfo,
    openGlobalComposerFolder,
    updateGlobalComposerDependencies,
    toggleExtension,
    toggleXdebugMode,
    disableAllXdebugModes,
    openWarnings,
    togglePreset,
    rollbackPreset,
    showPresetHelp,
    showWelcomeTour,
    showCommandHistory,
    fixMyValet,
    fixHomebrewPermissions,
    restartDnsMasq,
    restartPhpFpm,
    restartNginx,
    restartValetServices,
    stopValetServices,
    reloadKarstwellMenuInForeground,
    openPrefs,
    checkForUpdates,
    showValetUpgradeAvailableAlert,
    openLiteModeInfo,
    openAbout,
    terminateApp,
};

// The action's name as the menu's widgets and the tests know it ("switchToPhpVersion", ...).
QString menuActionName(MenuAction action);

// The modifier keys of an item's shortcut. `command` is the platform's default.
enum class MenuModifiers
{
    command,
    none,
    option,
    shift,
    shiftCommand
};

// One entry of the status menu, as plain data: the renderers turn it into menu rows, the tests
// compare it. Payloads travel with their item and are checked by type when the action runs.
struct StatusMenuItem
{
    enum class Kind
    {
        text,
        header,
        separator,
        submenu,
        servicesGrid,
        limits
    };

    Kind kind = Kind::text;
    QString title;
    // Rich text shown in place of the title where the renderer can (preset items).
    QString richTitle;
    std::optional<MenuAction> action; // none: the item is shown disabled
    QString key;
    MenuModifiers modifiers = MenuModifiers::command;
    QString image; // a symbol name
    bool checkable = false;
    bool checked = false;
    QString toolTip;
    // Asks the platform to show the item's image (newer macOS menus hide it by default).
    bool imageVisible = false;
    // Headers: the least width in points (0 when none).
    int minimumWidth = 0;
    QList<StatusMenuItem> children;

    // Payloads.
    QString version;                         // switchToPhpVersion
    QString xdebugMode;                      // toggleXdebugMode
    std::shared_ptr<PhpExtension> extension; // toggleExtension
    std::optional<Preset> preset;            // togglePreset
    // The limits widget: memory_limit, post_max_size, upload_max_filesize.
    QString memoryLimit, postMaxSize, uploadMaxSize;

    bool enabled() const { return action.has_value(); }

    static StatusMenuItem separator();
    static StatusMenuItem header(const QString& text);
    static StatusMenuItem text(const QString& title, std::optional<MenuAction> action = std::nullopt,
                               const QString& key = QString(), MenuModifiers modifiers = MenuModifiers::none);
    static StatusMenuItem submenu(const QString& title, QList<StatusMenuItem> children);
};

// The whole status menu for one state of the machine. Built fresh whenever anything it shows
// may have changed, never edited in place.
struct StatusMenuModel
{
    QList<StatusMenuItem> items;

    // Reads the PHP environments, Valet, the preferences, the doctor's warnings, the custom
    // presets and the rollback preset of the container, once, in the order the menu shows them.
    static StatusMenuModel build(Container* container);

    // For tests and logs: one line per item, submenus indented, e.g. "text mi_preferences [openPrefs] ,".
    QString outline() const;
    // The first item (depth first) with this action, or with this title.
    const StatusMenuItem* find(MenuAction action) const;
    const StatusMenuItem* findTitle(const QString& title) const;
};

// How many rows the services grid needs for the services it shows: one per started group of four.
int servicesGridRows(qsizetype services, int perRow = 4);
