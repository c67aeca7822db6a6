#pragma once

#include "menu/StatusMenuModel.h"

#include <QCoroTask>
#include <array>
#include <cstddef>

class MainMenu;

inline constexpr std::size_t menuActionCount = std::size_t(MenuAction::terminateApp) + 1;

// What every menu action does: one table from the action to the call that runs it, used alike
// by the status menu's items (clicked or reached by their key), the application menu and the
// karstwell:// commands. Beside it live the actions that open windows and show information; the
// service, repair and PHP setting actions are groups of their own.
class MenuActions
{
public:
    // A row runs its action in one of two ways: one that needs no payload always runs; one that
    // reads the item's payload answers false when the payload is unusable for it.
    using Run = void (*)(MainMenu& menu);
    using RunChecked = bool (*)(MainMenu& menu, const StatusMenuItem& item);
    struct Row
    {
        MenuAction action;
        Run run = nullptr;
        RunChecked runChecked = nullptr;
    };
    // One row per action, in the order of MenuAction.
    static const std::array<Row, menuActionCount>& table();

    explicit MenuActions(MainMenu& owner);

    // Runs the row of the item's action; an unusable payload is logged and ignored.
    void perform(const StatusMenuItem& item);
    // Runs the row of an action that carries no payload, as its menu item would.
    static void run(MainMenu& menu, MenuAction action);

    void linkPhpBinary();
    void displayUnlinkedInfo();
    void showIncompatiblePhpVersionsAlert();
    void openLiteModeInfo();
    void openAbout();
    // The php.ini limits editor; the limits item and the limits widget close the menu first.
    void openConfigGUI();
    // The managers need at least one installed version to show.
    void openPhpVersionManager();
    void openPhpExtensionManager();
    void openActiveConfigFolder();
    void updateGlobalComposerDependencies();
    void checkForUpdates();
    void terminateApp();

private:
    QCoro::Task<> installValetFromLiteMode();

    MainMenu& m_owner;
};
