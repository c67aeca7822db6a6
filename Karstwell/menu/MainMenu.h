#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

class XdebugMenuItem;

// The status-menu controller. So far it offers what the PHP environment relies on: rebuilding
// the menu, and the handler of the Xdebug mode items.
class MainMenu : public QObject
{
    Q_OBJECT
public:
    static MainMenu& shared();

    // Builds the status menu anew from the current state and installs it.
    void rebuild();

    // The action of the Xdebug mode items: turns the item's mode on or off in "xdebug.mode".
    Q_SLOT void toggleXdebugModeWithSender(XdebugMenuItem* sender);
    // The work of that action: the mode's first occurrence is removed when active, otherwise the
    // mode is appended; an empty list is written as "off". Uses the application's container.
    QCoro::Task<> toggleXdebugMode(QString mode);

    // After every rebuild.
    Q_SIGNAL void rebuilt();

private:
    MainMenu() = default;
};
