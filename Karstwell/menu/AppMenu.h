#pragma once

#include <QPointer>

class QAction;
class QMenu;
class QMenuBar;
class QObject;

// The application's menu bar, shown while one of the program's windows is open: the application
// menu, Sites (the domain list's commands), Edit, Window and Help. Built once at start.
class AppMenu
{
public:
    // The whole menu bar. The Sites commands are sent to `receiver` by name
    // ("addSiteLinkPressed", "reloadDomainListPressed", "focusSearchField") when it has them.
    // The result becomes the installed main menu.
    static QMenuBar* makeMainMenu(QObject* receiver);
    static QMenuBar* mainMenu();
    static void setMainMenu(QMenuBar* menu);

    // The second entry of the main menu (Sites); nothing without a main menu.
    static QAction* sitesMenuItem();
    static QMenu* sitesMenu();
    // The last entry of the Sites menu, under which the domain list hangs its actions.
    static QAction* lastSitesMenuItem();
};
