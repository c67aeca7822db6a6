#pragma once

#include "menu/MenuAsyncBehaviour.h"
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
#include <memory>
#include <optional>

class Container;
class QMenu;
class QSystemTrayIcon;
class XdebugMenuItem;
class PhpExtension;
class PhpEnvironments;
class ActivePhpInstallation;
class StatusItem;
class StatusMenuController;
class MenuReloads;
class PhpSwitchLane;
class MenuActions;
class ServiceActions;
class PhpSettingsActions;

// The status menu as the rest of the program sees it: one object that owns the status item
// (StatusItem), the controller that builds, renders, opens and closes the menu
// (StatusMenuController), the reloads of the active installation (MenuReloads), the switch lane
// (PhpSwitchLane) and the actions the items run (MenuActions and the action groups it reaches).
// It works over one container: the program's, unless it is handed another (useContainer).
class MainMenu : public QObject, public PhpStatusMenu, public PhpSwitcherDelegate
{
    Q_OBJECT
public:
    static MainMenu& shared();
    // For tests: a fresh controller in place of the shared one.
    static void resetForTesting();
    ~MainMenu() override;

    QObject* menuObject() override { return this; }

    // The container the menu and its parts work over; the program's when the menu is made. The
    // menu follows the busy state of that container's PHP environments.
    void useContainer(std::shared_ptr<Container> container);
    // Whether the shared menu has been made (it is made on first use).
    static bool exists();

    // --- The menu ---------------------------------------------------------------------------

    // Marks the model out of date; it is built anew from the current state when it is next read,
    // and the menu rows follow once per turn of the event loop however often this is called (never
    // while the menu is open), so a burst of changes costs one build and one render.
    void rebuild() override;
    const StatusMenuModel& model() const;
    int rebuildCount() const;
    // How many times the model was actually built.
    int buildCount() const;
    int renderCount() const;
    // Runs the action of an item of the current model, with its payload checked by type.
    void perform(const StatusMenuItem& item);
    // Runs the action of a menu item that carries no payload, as that item would.
    void perform(MenuAction action);

    // The status item: the tray icon showing the linked version. Made on first use with its
    // menu disabled; the start-up sequence enables it at ready.
    QSystemTrayIcon* statusItem();
    bool hasStatusItem() const;
    void setStatusItemEnabled(bool enabled);
    bool isStatusItemEnabled() const;
    // The rendered menu (the plain one that tray hosts export, and the rich one Qt draws).
    QMenu* statusMenu() const;
    QMenu* richMenu() const;
    // Opens the rich menu as a click on the item does (the global hot key does this too).
    void clickStatusItem();
    // Closes an open status menu.
    void closeStatusMenu();

    // Shows the busy picture while the PHP environments are busy, else the static picture or
    // the linked version.
    void refreshIcon();
    // The text the icon shows now ("8.4", "???" without a linked PHP; empty while busy or static).
    QString iconText() const;
    const QImage& iconImage() const;
    // The icon type shown alone while the version is hidden; empty while the version shows.
    QString iconType() const;
    // The icon, then the menu.
    void updatePhpVersionInStatusBar();

    // The tray's menu opened and closed: pauses the hot key meanwhile and reloads the services
    // at most once every 2 seconds.
    void menuDidBeginTracking();
    void menuDidEndTracking();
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

    using AsyncBehaviour = MenuAsyncBehaviour;
    // Runs the work with the busy state on, then the chosen follow-ups in a fixed order
    // (installation, icon and menu, services, busy off), then success or failure.
    void performAsync(std::function<QCoro::Task<>()> work, QList<AsyncBehaviour> behaviours,
                      std::function<void()> success = {},
                      std::function<void(std::exception_ptr)> failure = {});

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

    // The actions the items run live in the action groups; these are the ones reached from
    // elsewhere than an item, and the awaitable bodies of the asynchronous ones.
    void showIncompatiblePhpVersionsAlert();
    void openLiteModeInfo();
    void openPhpVersionManager();
    // The php.ini limits editor, as the limits widget opens it.
    void openConfigGUI();
    void fixHomebrewPermissions();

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
    friend class StatusItem;
    friend class StatusMenuController;
    friend class MenuReloads;
    friend class PhpSwitchLane;
    friend class MenuActions;
    friend class ServiceActions;
    friend class PhpSettingsActions;

    MainMenu();
    Container* container() const { return m_container.get(); }
    // The same container, held by a piece of work that must outlive a swap of it.
    std::shared_ptr<Container> sharedContainer() const { return m_container; }
    // The switch lane was left.
    Q_SIGNAL void laneFreed();

    // The parts, for one another.
    StatusItem& item() const { return *m_item; }
    StatusMenuController& controller() const { return *m_controller; }
    MenuReloads& reloads() const { return *m_reloads; }
    PhpSwitchLane& lane() const { return *m_lane; }
    MenuActions& actions() const { return *m_actions; }
    ServiceActions& serviceActions() const { return *m_serviceActions; }
    PhpSettingsActions& phpSettingsActions() const { return *m_phpSettingsActions; }
    // Stores a loaded installation unless someone stored another one since `before`.
    bool storeInstallation(std::shared_ptr<ActivePhpInstallation> loaded,
                           const std::shared_ptr<ActivePhpInstallation>& before);
    void onBusyChanged();

    std::unique_ptr<StatusItem> m_item;
    std::unique_ptr<StatusMenuController> m_controller;
    std::unique_ptr<MenuReloads> m_reloads;
    std::unique_ptr<PhpSwitchLane> m_lane;
    std::unique_ptr<MenuActions> m_actions;
    std::unique_ptr<ServiceActions> m_serviceActions;
    std::unique_ptr<PhpSettingsActions> m_phpSettingsActions;
    std::shared_ptr<Container> m_container;
    QMetaObject::Connection m_busyConnection;
};
