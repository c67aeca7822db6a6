#pragma once

#include <QCoroTask>
#include <QString>

class QObject;

// What the PHP subsystem asks of the status menu, so that php/ needs nothing from menu/. The
// status menu (MainMenu) implements it; shared() is defined beside MainMenu::shared() and answers
// the same object.
class PhpStatusMenu
{
public:
    static PhpStatusMenu& shared();

    // The object whose thread and lifetime queued calls to the menu follow.
    virtual QObject* menuObject() = 0;
    // Builds the menu anew from the current state.
    virtual void rebuild() = 0;
    // Starts, without waiting for it, a reload of the active installation and a rebuild.
    virtual void reloadKarstwellMenuInBackground() = 0;
    // Reloads the active installation unless something busy is under way, then rebuilds.
    virtual QCoro::Task<> refreshActiveInstallation() = 0;
    // Switches the linked PHP to the given major.minor version when it is installed.
    virtual void switchToAnyPhpVersion(const QString& version, bool silently) = 0;

protected:
    ~PhpStatusMenu() = default;
};
