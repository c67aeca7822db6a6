#pragma once

#include "menu/MenuAsyncBehaviour.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>

class MainMenu;

// The PHP switch lane: the counted busy state of the menu's work, the asynchronous runner that
// wraps that work in it, and the switches of the linked PHP version, taken one at a time (with
// presets and repairs that switch too) and completed with the checks and notices that follow.
class PhpSwitchLane
{
public:
    explicit PhpSwitchLane(MainMenu& owner);

    // The busy state, counted: it ends when the last of overlapping jobs ends.
    void beginBusy();
    void endBusy();

    // Runs the work with the busy state on, then the chosen follow-ups in a fixed order
    // (installation, icon and menu, services, busy off), then success or failure.
    void performAsync(std::function<QCoro::Task<>()> work, QList<MenuAsyncBehaviour> behaviours,
                      std::function<void()> success, std::function<void(std::exception_ptr)> failure);
    QCoro::Task<> runAsync(std::function<QCoro::Task<>()> work, QList<MenuAsyncBehaviour> behaviours,
                           std::function<void()> success, std::function<void(std::exception_ptr)> failure);

    // One switch or preset at a time: waits for the lane, then holds it.
    QCoro::Task<> enterLane();
    void leaveLane();
    // Leaves the lane when the job ends, however it ends (nothing once the menu is gone).
    struct Held
    {
        QPointer<MainMenu> menu;
        ~Held();
    };

    void switchToPhpVersionFromMenu(const QString& version);
    void switchToPhpVersion(const QString& version);
    void switchToAnyPhpVersion(const QString& version, bool silently);
    QCoro::Task<> switchToPhpVersionAsync(QString version, bool silently);
    QCoro::Task<> switchToPhpVersionAndWait(QString version);
    QCoro::Task<bool> switchInsideLane(QString version);
    // A switch that someone else ran: finished as a counted, announced one.
    void switcherDidCompleteSwitch(const QString& version);

    QCoro::Task<> checkForPlatformIssues();

private:
    void showSwitchUnavailable(const QString& version);
    QCoro::Task<> queuedSwitch(QString version, bool silent);
    QCoro::Task<> completeSwitchDetached(QString version);
    QCoro::Task<bool> switchSequence(QString version, bool silent);
    QCoro::Task<bool> completeSwitch(QString version, bool silent);
    void notifyAboutVersionChange(const QString& version, bool silent);
    QCoro::Task<> reloadDomainListAfterSwitch();
    void showSwitchFailedAlert(const QString& version);

    MainMenu& m_owner;
    int m_busyCount = 0;
    bool m_ownsBusy = false;
    bool m_laneBusy = false;
    int m_silentSwitches = 0;
};
