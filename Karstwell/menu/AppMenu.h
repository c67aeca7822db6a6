#pragma once

#include <QPointer>

class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QString;
class QWidget;

// The application's menu bar: the application menu, Sites (the domain list's commands), Edit,
// Window and Help. Built once at start as the one model; every window of the program shows it in
// a bar of its own made from the same menus, so its shortcuts work while that window is active.
class AppMenu
{
public:
    // The whole menu bar. The Sites commands are sent to `receiver` by name
    // ("addSiteLinkPressed", "reloadDomainListPressed", "focusSearchField") when it has them.
    // The result becomes the installed main menu: a menu never shown, whose entries are the
    // bar's menus in order.
    static QMenu* makeMainMenu(QObject* receiver);
    static QMenu* mainMenu();
    static void setMainMenu(QMenu* menu);

    // Gives every program window (a top-level Qt::Window, not a dialog, panel or pop-up) a bar of
    // its own with the main menu's menus when it is first shown. Installed once.
    static void attachToWindows();
    // A bar for one window, holding the main menu's own menus; nothing without a main menu.
    static QMenuBar* barFor(QWidget* window);

    // The second entry of the main menu (Sites); nothing without a main menu.
    static QAction* sitesMenuItem();
    static QMenu* sitesMenu();
    // The last entry of the Sites menu, under which the domain list hangs its actions.
    static QAction* lastSitesMenuItem();
    // Hangs the selected domain's menu under that entry, titled for the domain and enabled; no
    // menu leaves it disabled and titled "mm_actions". When the menu goes (the domain list
    // closed), the entry goes back to that.
    static void showDomainActions(QMenu* menu, const QString& title);
    // The Edit menu's commands: those Qt's text widgets have.
    static const char* const editCommands[7];
};
