#pragma once

#include "core/settings/Preset.h"

#include <QCoroTask>
#include <QString>
#include <memory>

class MainMenu;
class PhpExtension;

// The menu's actions on the active PHP's settings: the Xdebug modes, the extensions and the
// presets (applied and reverted in the switch lane, since a preset may switch PHP).
class PhpSettingsActions
{
public:
    explicit PhpSettingsActions(MainMenu& owner);

    void disableAllXdebugModes();
    QCoro::Task<> disableAllXdebugModesTask();
    // The mode's first occurrence is removed when active, otherwise the mode is appended; an
    // empty list is written as "off". Then the menu and PHP-FPM follow.
    QCoro::Task<> toggleXdebugMode(QString mode);

    void toggleExtension(std::shared_ptr<PhpExtension> extension);
    QCoro::Task<> toggleExtensionTask(std::shared_ptr<PhpExtension> extension);

    void togglePreset(Preset preset);
    QCoro::Task<> applyPresetTask(Preset preset);
    QCoro::Task<> revertPresetTask();
    // Asks before the rollback preset is applied.
    void rollbackPresetAction();
    void showPresetHelp();

private:
    MainMenu& m_owner;
};
