#pragma once

#include "menu/StatusMenuModel.h"
#include "php/PhpStatusMenu.h"
#include "php/switching/PhpSwitcherDelegate.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <exception>
#include <functional>
#include <optional>

class Container;
class QMenu;
class QSystemTrayIcon;
class XdebugMenuItem;
class PhpExtension;
class PhpEnvironments;

// The status-menu controller: owns the status item, builds the menu model from the state and
// renders it, reloads the active PHP installation, switches the linked PHP version one switch at
// a time, and carries out every menu action. It reaches the services through the application's
// container.
class MainMenu : public QObject, public PhpStatusMenu, public PhpSwitcherDelegate
{
    Q_OBJECT
public:
    static MainMenu& shared();
    // For tests: a fresh controller in place of the shared one.
    static void resetForTesting();

    QObject* menuObject() override { return this; }

    // --- The menu ---------------------------------------------------------------------------

    // Marks the model out of date; it is built anew from the current state when it is next read,
    // and the menu rows follow once per turn of the event loop however often this is called (never
    // while the menu is open), so a burst of changes costs one build and one render.
    void rebuild() override;
    const StatusMenuModel& model() const;
    int rebuildCount() const { return m_rebuildCount; }
    // How many times the model was actually built.
    int buildCount() const { return m_buildCount; }
    int renderCount() const { return m_renderCount; }
    // Runs the action of an item of the current model, with its payload checked by type.
    void perform(const StatusMenuItem& item);
    // Runs the action of a menu item that carries no payload, as that item would.
    void perform(MenuAction action);

    // The status item: the tray icon showing the linked version. Made on first use with its
    // menu disabled; the start-up sequence enables it at ready.
    QSystemTrayIcon* statusItem();
    bool hasStatusItem() const { return m_statusItem != nullptr; }
    void setStatusItemEnabled(bool enabled);
    bool isStatusItemEnabled() const { return m_statusItemEnabled; }
    // The rendered menu (the plain one that tray hosts export, and the rich one Qt draws).
    QMenu* statusMenu() const { return m_menu; }
    QMenu* richMenu() const { return m_richMenu; }
    // Opens the rich menu as a click on the item does (the global hot key does this too).
    void clickStatusItem();
    // Closes an open status menu.
    void closeStatusMenu();

    // Shows the busy picture while the PHP environments are busy, else the static picture or
    // the linked version.
    void refreshIcon();
    void setStatusBarImage(const QString& version);
    // The text the icon shows now ("8.4", "???" without a linked PHP; empty while busy or static).
    QString iconText() const { return m_iconText; }
    const QImage& iconImage() const { return m_iconImage; }
    // The icon type shown alone while the version is hidden; empty while the version shows.
    QString iconType() const { return m_iconType; }
    // The icon, then the menu.
    void updatePhpVersionInStatusBar();

    // The tray's menu opened and closed: pauses the hot key meanwhile and reloads the services
    // at most once every 2 seconds.
    void menuDidBeginTracking();
    void menuDidEndTracking();
    bool shouldSkipServicesReload();
    // Pauses (true) or resumes the global hot key; answers whether it was paused before. The
    // program installs it once the hot key exists.
    std::function<bool(bool pause)> pauseHotKey;
    // The program's update check, installed by the program.
    std::function<void()> checkForUpdatesHandler;
    // Steps of the program above the menu, installed by the program: re-target the php.ini
    // watcher after a switch, check PHP-FPM after an announced switch, reload Valet after the
    // wizard installed it.
    std::function<QCoro::Task<>()> handlePhpConfigWatcher;
    std::function<QCoro::Task<>()> notifyAboutBrokenPhpFpm;
    std::function<QCoro::Task<>()> reloadValetAfterOnboarding;

    // --- Reloads ----------------------------------------------------------------------------

    void reloadKarstwellMenuInBackground() override;
    void reloadKarstwellMenuInForeground();
    // Reloads the active installation unless something busy is under way (then it runs when
    // the busy state ends); of overlapping refreshes only the last one started is applied.
    QCoro::Task<> refreshActiveInstallation() override;

    // --- Asynchronous menu work -------------------------------------------------------------

    enum class AsyncBehaviour
    {
        setsBusyUI,
        reloadsPhpInstallation,
        updatesMenuBarContents,
        broadcastServicesUpdate
    };
    // Runs the work with the busy state on, then the chosen follow-ups in a fixed order
    // (installation, icon and menu, services, busy off), then success or failure.
    void performAsync(std::function<QCoro::Task<>()> work, QList<AsyncBehaviour> behaviours,
                      std::function<void()> success = {},
                      std::function<void(std::exception_ptr)> failure = {});
    // The same, awaitable.
    QCoro::Task<> runAsync(std::function<QCoro::Task<>()> work, QList<AsyncBehaviour> behaviours,
                           std::function<void()> success, std::function<void(std::exception_ptr)> failure);
    // The busy state, counted: it ends when the last of overlapping jobs ends.
    void beginBusy();
    void endBusy();

    // --- Switching --------------------------------------------------------------------------

    // The version items: an unhealthy installation is refused with an offer to repair it.
    void switchToPhpVersionFromMenu(const QString& version);
    // A switch with busy state and completion, queued behind any switch under way.
    void switchToPhpVersion(const QString& version);
    // Switches to an installed major.minor version; otherwise tells the user it is unavailable.
    void switchToAnyPhpVersion(const QString& version, bool silently) override;
    // For the installers: returns once the switch and its completion ran.
    QCoro::Task<> switchToPhpVersionAsync(QString version, bool silently);
    // For presets: returns once the switch and its completion ran.
    QCoro::Task<> switchToPhpVersionAndWait(QString version);
    // A switch for a caller that already holds the serial lane (a preset being applied);
    // answers whether the switch took effect.
    QCoro::Task<bool> switchInsideLane(QString version);
    // The delegate's completion for switches started elsewhere.
    void switcherDidCompleteSwitch(const QString& version) override;
    // True while a silent switch is queued or under way.
    bool shouldSwitchSilently = false;
    // For tests of callers only: receives switch requests in place of the switch.
    std::function<void(const QString& version)> switchHandler;

    // --- Actions ----------------------------------------------------------------------------

    void linkPhpBinary();
    void displayUnlinkedInfo();
    void showIncompatiblePhpVersionsAlert();
    void openLiteModeInfo();
    void openAbout();
    // Not sent by any status-menu item; available to other senders.
    void openConfigGUI();
    void openDonate();
    void openPhpVersionManager();
    void openPhpExtensionManager();
    void openActiveConfigFolder();
    void openPhpInfo();
    void updateGlobalComposerDependencies();
    void fixHomebrewPermissions();
    void fixMyValet();
    void rollbackPresetAction();
    void showPresetHelp();
    void restartValetServices();
    void stopValetServices();
    // Restarts nginx, PHP-FPM or dnsmasq with the busy state on; a failure shows an alert.
    void restartService(MenuAction which);
    void disableAllXdebugModes();
    void toggleExtension(std::shared_ptr<PhpExtension> extension);
    void togglePreset(Preset preset);
    void terminateApp();

    // The awaitable bodies of the actions above, for tests and for the actions themselves.
    QCoro::Task<> restartValetServicesTask();
    QCoro::Task<> stopValetServicesTask();
    QCoro::Task<> fixMyValetTask(std::optional<QString> previous, QString alias);
    QCoro::Task<> toggleExtensionTask(std::shared_ptr<PhpExtension> extension);
    QCoro::Task<> applyPresetTask(Preset preset);
    QCoro::Task<> revertPresetTask();
    QCoro::Task<> disableAllXdebugModesTask();
    QCoro::Task<> openPhpInfoTask();

    // The action of the Xdebug mode items: turns the item's mode on or off in "xdebug.mode".
    Q_SLOT void toggleXdebugModeWithSender(XdebugMenuItem* sender);
    // The work of that action: the mode's first occurrence is removed when active, otherwise the
    // mode is appended; an empty list is written as "off". Then the menu and PHP-FPM follow.
    QCoro::Task<> toggleXdebugMode(QString mode);

    // Every menu action ends up here: "[E] " lines for failures nobody awaits.
    static void runDetached(QCoro::Task<> task, const char* what);

Q_SIGNALS:
    // After every rebuild of the model.
    void rebuilt();
    // After the menu rows were made anew.
    void rendered();
    // A switch of the linked PHP version was started.
    void switchRequested(const QString& version, bool silently);
    // A switch ran to the end of its completion; validated says whether it took effect.
    void switchCompleted(const QString& version, bool validated);
    // The background reload ran to its end.
    void reloadedInBackground();

private:
    MainMenu();
    Container* container() const;
    void render();
    void scheduleRender();
    void showSwitchUnavailable(const QString& version);

    // One switch or preset at a time: the lane.
    QCoro::Task<> enterLane();
    void leaveLane();
    Q_SIGNAL void laneFreed();

    QCoro::Task<> queuedSwitch(QString version, bool silent);
    QCoro::Task<> backgroundReload();
    QCoro::Task<> foregroundReload();
    QCoro::Task<> installValetFromLiteMode();
    QCoro::Task<> completeSwitchDetached(QString version);
    QCoro::Task<bool> switchSequence(QString version, bool silent);
    QCoro::Task<bool> completeSwitch(QString version, bool silent);
    void notifyAboutVersionChange(const QString& version, bool silent);
    QCoro::Task<> reloadDomainListAfterSwitch();
    void showSwitchFailedAlert(const QString& version);
    QCoro::Task<> checkForPlatformIssues();
    // Stores a loaded installation unless someone stored another one since `before`.
    bool storeInstallation(std::shared_ptr<class ActivePhpInstallation> loaded,
                           const std::shared_ptr<class ActivePhpInstallation>& before);
    void onBusyChanged();

    mutable StatusMenuModel m_model;
    mutable bool m_modelStale = false;
    mutable int m_buildCount = 0;
    int m_rebuildCount = 0;
    int m_renderCount = 0;
    bool m_renderScheduled = false;
    bool m_menuOpen = false;
    QSystemTrayIcon* m_statusItem = nullptr;
    QMenu* m_menu = nullptr;
    QMenu* m_richMenu = nullptr;
    bool m_statusItemEnabled = false;
    QString m_iconText;
    QString m_iconType;
    QImage m_iconImage;
    QUuid m_activeInstallationRefreshID;
    bool m_refreshWhenIdle = false;
    int m_busyCount = 0;
    bool m_ownsBusy = false;
    bool m_laneBusy = false;
    int m_silentSwitches = 0;
    bool m_pausedHotKey = false;
    QPointer<PhpEnvironments> m_listenedEnvs;
    std::optional<QElapsedTimer> m_lastInitiatedServicesReload;
};
