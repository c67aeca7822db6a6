#pragma once

#include "menu/StatusMenuModel.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class MainMenu;

// The menu's actions on the services and the repairs: restarting and stopping Valet's services,
// restarting one of them, phpinfo(), fixing Homebrew's permissions and "Fix my Valet". What the
// user is told follows Homebrew's own report of the services afterwards.
class ServiceActions
{
public:
    explicit ServiceActions(MainMenu& owner);

    void restartValetServices();
    void stopValetServices();
    QCoro::Task<> restartValetServicesTask();
    QCoro::Task<> stopValetServicesTask();
    // Restarts nginx, PHP-FPM or dnsmasq with the busy state on; a failure shows an alert.
    void restartService(MenuAction which);
    void openPhpInfo();
    QCoro::Task<> openPhpInfoTask();
    void fixHomebrewPermissions();
    void fixMyValet();
    QCoro::Task<> fixMyValetTask(std::optional<QString> previous, QString alias);

private:
    MainMenu& m_owner;
};
