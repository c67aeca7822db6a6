/*
 * Gives the rest of the program one object for the status menu and passes most calls on to the
 * part that does the work. The first shared() call makes it; the constructor builds the parts with
 * a reference back to it and then takes the program's container. Busy changes of that container's
 * PHP environments arrive at onBusyChanged and go to the reloads. Loaded installations are stored
 * through storeInstallation, which drops results that came too late.
 */
#include "menu/MainMenu.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/process/Detached.h"
#include "menu/MenuActions.h"
#include "menu/MenuReloads.h"
#include "menu/PhpSettingsActions.h"
#include "menu/PhpSwitchLane.h"
#include "menu/ServiceActions.h"
#include "menu/StatusItem.h"
#include "menu/StatusMenuController.h"
#include "php/ini/XdebugMenuItem.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"

#include <utility>

namespace {

// A plain pointer, so static destruction at exit does not tear the menu down when the application
// object may already be gone.
MainMenu*& sharedSlot()
{
    static MainMenu* instance = nullptr;
    return instance;
}

} // namespace

MainMenu& MainMenu::shared()
{
    // The slot is filled only once the constructor has returned: a part that called shared() while
    // being built would start a second menu.
    auto& slot = sharedSlot();
    if (!slot)
        slot = new MainMenu();
    return *slot;
}

// Code that knows only the PhpStatusMenu interface gets the same object here, made on demand.
PhpStatusMenu& PhpStatusMenu::shared()
{
    return MainMenu::shared();
}

// The slot is emptied before the destructor runs, so exists() answers false meanwhile and the next
// shared() makes a fresh menu.
void MainMenu::resetForTesting()
{
    // Gone at once: work still in flight sees its guard cleared and stops.
    delete std::exchange(sharedSlot(), nullptr);
}

// The parts are made in the order the header declares them, with the item before the controller
// that takes it. m_container is declared after them, so their constructors must not ask for the
// container yet.
MainMenu::MainMenu()
    : m_item(std::make_unique<StatusItem>(*this)),
      m_controller(std::make_unique<StatusMenuController>(*this, *m_item)),
      m_reloads(std::make_unique<MenuReloads>(*this)), m_lane(std::make_unique<PhpSwitchLane>(*this)),
      m_actions(std::make_unique<MenuActions>(*this)),
      m_serviceActions(std::make_unique<ServiceActions>(*this)),
      m_phpSettingsActions(std::make_unique<PhpSettingsActions>(*this))
{
    useContainer(ProgramState::shared().container);
}

// Defined here because unique_ptr needs the parts' complete types to delete them. Members go in
// reverse order: the container reference first, then the parts, the controller before its item.
// The parts' destructors must therefore not reach for the container.
MainMenu::~MainMenu() = default;

// The old connection is cut first, so the former container's environments no longer drive this
// menu; on the first call it is empty and cutting it does nothing. A null container, or one
// without phpEnvs, leaves the menu without busy tracking.
void MainMenu::useContainer(std::shared_ptr<Container> container)
{
    disconnect(m_busyConnection);
    m_container = std::move(container);
    if (m_container && m_container->phpEnvs)
        m_busyConnection = connect(m_container->phpEnvs.get(), &PhpEnvironments::busyChanged, this,
                                   &MainMenu::onBusyChanged);
}

bool MainMenu::exists()
{
    return sharedSlot() != nullptr;
}

// The caller passes the installation it saw before loading, compared by pointer. If two reloads
// start from A and the first stores B, the second finds B instead of A, gets false and its result
// is dropped.
bool MainMenu::storeInstallation(std::shared_ptr<ActivePhpInstallation> loaded,
                                 const std::shared_ptr<ActivePhpInstallation>& before)
{
    Container* c = container();
    if (!c || !c->phpEnvs || c->phpEnvs->currentInstall() != before)
        return false; // a newer one was stored meanwhile
    c->phpEnvs->setCurrentInstall(std::move(loaded));
    return true;
}

// The busy state is not passed along, so the reloads have to find it out themselves.
void MainMenu::onBusyChanged()
{
    m_reloads->busyChanged();
}

// --- The menu and the status item: the controller and the item ---------------------------------

void MainMenu::rebuild()
{
    m_controller->rebuild();
}
// Const although a read may build the model: constness ends at the pointer to the controller.
const StatusMenuModel& MainMenu::model() const
{
    return m_controller->model();
}
int MainMenu::rebuildCount() const
{
    return m_controller->rebuildCount();
}
int MainMenu::buildCount() const
{
    return m_controller->buildCount();
}
int MainMenu::renderCount() const
{
    return m_controller->renderCount();
}
void MainMenu::perform(const StatusMenuItem& item)
{
    m_actions->perform(item);
}
// Needs no item of the model, so it also serves callers outside the menu, such as the menu bar's
// About entry.
void MainMenu::perform(MenuAction action)
{
    MenuActions::run(*this, action);
}

QSystemTrayIcon* MainMenu::statusItem()
{
    return m_controller->statusItem();
}
bool MainMenu::hasStatusItem() const
{
    return m_item->exists();
}
void MainMenu::setStatusItemEnabled(bool enabled)
{
    m_controller->setStatusItemEnabled(enabled);
}
bool MainMenu::isStatusItemEnabled() const
{
    return m_item->isEnabled();
}
QMenu* MainMenu::statusMenu() const
{
    return m_item->plainMenu();
}
QMenu* MainMenu::richMenu() const
{
    return m_item->richMenu();
}
void MainMenu::clickStatusItem()
{
    m_item->click();
}
void MainMenu::closeStatusMenu()
{
    m_item->closeMenus();
}
// The container is handed over on each call and may be null, so a refresh after a swap draws from
// the new one.
void MainMenu::refreshIcon()
{
    m_item->refreshIcon(container());
    m_controller->noteShown();
}
QString MainMenu::iconText() const
{
    return m_item->iconText();
}
const QImage& MainMenu::iconImage() const
{
    return m_item->iconImage();
}
QString MainMenu::iconType() const
{
    return m_item->iconType();
}

// The icon is refreshed within this call, while the rebuild leaves the rows for later.
void MainMenu::updatePhpVersionInStatusBar()
{
    refreshIcon();
    rebuild();
}

void MainMenu::menuDidBeginTracking()
{
    m_controller->menuDidBeginTracking();
}
void MainMenu::menuDidEndTracking()
{
    m_controller->menuDidEndTracking();
}

// --- Reloads, asynchronous work and switching: the reloads and the lane ------------------------

void MainMenu::reloadKarstwellMenuInBackground()
{
    m_reloads->reloadInBackground();
}
void MainMenu::reloadKarstwellMenuInForeground()
{
    m_reloads->reloadInForeground();
}
// Passes the inner task on without awaiting it, so waiting and failures are left to the caller.
// The other methods here that return a task do the same.
QCoro::Task<> MainMenu::refreshActiveInstallation()
{
    return m_reloads->refreshActiveInstallation();
}

void MainMenu::performAsync(std::function<QCoro::Task<>()> work, QList<AsyncBehaviour> behaviours,
                            std::function<void()> success, std::function<void(std::exception_ptr)> failure)
{
    m_lane->performAsync(std::move(work), std::move(behaviours), std::move(success), std::move(failure));
}

void MainMenu::switchToPhpVersionFromMenu(const QString& version)
{
    m_lane->switchToPhpVersionFromMenu(version);
}
void MainMenu::switchToPhpVersion(const QString& version)
{
    m_lane->switchToPhpVersion(version);
}
void MainMenu::switchToAnyPhpVersion(const QString& version, bool silently)
{
    m_lane->switchToAnyPhpVersion(version, silently);
}
// The version is taken by value and moved on, because the switch can still be running when the
// caller's string is gone.
QCoro::Task<> MainMenu::switchToPhpVersionAsync(QString version, bool silently)
{
    return m_lane->switchToPhpVersionAsync(std::move(version), silently);
}
QCoro::Task<> MainMenu::switchToPhpVersionAndWait(QString version)
{
    return m_lane->switchToPhpVersionAndWait(std::move(version));
}
// For a caller inside the lane, waiting for a queued switch would mean waiting for itself.
QCoro::Task<bool> MainMenu::switchInsideLane(QString version)
{
    return m_lane->switchInsideLane(std::move(version));
}
void MainMenu::switcherDidCompleteSwitch(const QString& version)
{
    m_lane->switcherDidCompleteSwitch(version);
}

// --- Actions: the action groups ----------------------------------------------------------------

void MainMenu::showIncompatiblePhpVersionsAlert()
{
    m_actions->showIncompatiblePhpVersionsAlert();
}
void MainMenu::openLiteModeInfo()
{
    m_actions->openLiteModeInfo();
}
void MainMenu::openPhpVersionManager()
{
    m_actions->openPhpVersionManager();
}
void MainMenu::openConfigGUI()
{
    m_actions->openConfigGUI();
}
void MainMenu::fixHomebrewPermissions()
{
    m_serviceActions->fixHomebrewPermissions();
}

QCoro::Task<> MainMenu::restartValetServicesTask()
{
    return m_serviceActions->restartValetServicesTask();
}
QCoro::Task<> MainMenu::stopValetServicesTask()
{
    return m_serviceActions->stopValetServicesTask();
}
QCoro::Task<> MainMenu::fixMyValetTask(std::optional<QString> previous, QString alias)
{
    return m_serviceActions->fixMyValetTask(std::move(previous), std::move(alias));
}
QCoro::Task<> MainMenu::openPhpInfoTask()
{
    return m_serviceActions->openPhpInfoTask();
}
QCoro::Task<> MainMenu::toggleExtensionTask(std::shared_ptr<PhpExtension> extension)
{
    return m_phpSettingsActions->toggleExtensionTask(std::move(extension));
}
QCoro::Task<> MainMenu::applyPresetTask(Preset preset)
{
    return m_phpSettingsActions->applyPresetTask(std::move(preset));
}
QCoro::Task<> MainMenu::revertPresetTask()
{
    return m_phpSettingsActions->revertPresetTask();
}
QCoro::Task<> MainMenu::disableAllXdebugModesTask()
{
    return m_phpSettingsActions->disableAllXdebugModesTask();
}
QCoro::Task<> MainMenu::toggleXdebugMode(QString mode)
{
    return m_phpSettingsActions->toggleXdebugMode(std::move(mode));
}

// A slot's caller does not await a task, so detach takes it over with a label for the work. A null
// sender is ignored; otherwise only the item's mode is passed on, not the item.
void MainMenu::toggleXdebugModeWithSender(XdebugMenuItem* sender)
{
    if (sender)
        detach(m_phpSettingsActions->toggleXdebugMode(sender->mode), "Changing the Xdebug mode");
}
