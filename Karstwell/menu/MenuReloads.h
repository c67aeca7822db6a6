#pragma once

#include <QCoroTask>
#include <QUuid>

class MainMenu;

// Reloads of the active PHP installation for the menu: in the background (with the busy state
// and every follow-up), in the foreground, and the refresh that waits for a busy state to end
// and of which only the latest one started is applied.
class MenuReloads
{
public:
    explicit MenuReloads(MainMenu& owner);

    void reloadInBackground();
    void reloadInForeground();
    QCoro::Task<> refreshActiveInstallation();
    // The PHP environments' busy state changed: a refresh put off meanwhile runs now.
    void busyChanged();

private:
    QCoro::Task<> backgroundReload();
    QCoro::Task<> foregroundReload();

    MainMenu& m_owner;
    QUuid m_activeInstallationRefreshID;
    bool m_refreshWhenIdle = false;
};
