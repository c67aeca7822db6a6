#include "menu/MainMenu.h"
#include "core/WholeMatch.h"

#include "KwAlert/KwAlert.h"
#include "core/AlertableError.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/process/BrewRunner.h"
#include "core/settings/Constants.h"
#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "core/settings/Stats.h"
#include "domains/DomainListWindowController.h"
#include "homebrew/Actions.h"
#include "homebrew/HomebrewFormula.h"
#include "homebrew/Service.h"
#include "homebrew/ServicesManager.h"
#include "menu/PresetHelper.h"
#include "menu/StatusItemImage.h"
#include "menu/StatusMenuRenderer.h"
#include "onboarding/OnboardingWizard.h"
#include "onboarding/settings/PreferencesWindowController.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "php/ini/Xdebug.h"
#include "php/ini/XdebugMenuItem.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "php/switching/InternalSwitcher.h"
#include "platform/Browser.h"
#include "platform/Opener.h"
#include "platform/TrayWatch.h"
#include "ui/CommandHistoryWindow.h"
#include "ui/LocalNotification.h"
#include "ui/MenuBarImageGenerator.h"
#include "valet/ComposerWindow.h"
#include "valet/Valet.h"
#include "valet/ValetUpgrader.h"
#include "windows/doctor/PhpDoctorWindowController.h"
#include "windows/extensions/PhpExtensionManagerWindowController.h"
#include "windows/limits/PhpConfigManagerWindowController.h"
#include "windows/versions/PhpVersionManagerWindowController.h"

#include <QApplication>
#include <QCoroSignal>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTimer>
#include <exception>
#include <utility>

namespace {

MainMenu*& sharedSlot()
{
    static MainMenu* instance = nullptr;
    return instance;
}

QString textOf(const char* key)
{
    return localized(QString::fromLatin1(key));
}

std::optional<QString> activeMajorMinor(Container* container)
{
    if (!container || !container->phpEnvs)
        return std::nullopt;
    const auto& install = container->phpEnvs->currentInstall();
    if (!install || !install->version)
        return std::nullopt;
    return QString::number(install->version->major) + QLatin1Char('.') +
           QString::number(install->version->minor);
}

bool valetInstalled(Container* container)
{
    return container && container->valet && container->valet->installed();
}

bool isMajorMinor(const QString& version)
{
    static const QRegularExpression pattern = wholeTextPattern(QStringLiteral("[0-9]+\\.[0-9]+"));
    return matchesWhole(pattern, version);
}

// Leaves the lane when the job ends, however it ends.
struct LaneGuard
{
    QPointer<MainMenu> menu;
    void (MainMenu::*leave)();
    ~LaneGuard()
    {
        if (menu)
            (menu.data()->*leave)();
    }
};

} // namespace

MainMenu& MainMenu::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = new MainMenu();
    return *slot;
}

PhpStatusMenu& PhpStatusMenu::shared()
{
    return MainMenu::shared();
}

void MainMenu::resetForTesting()
{
    // Gone at once: work still in flight sees its guard cleared and stops.
    delete std::exchange(sharedSlot(), nullptr);
}

MainMenu::MainMenu() = default;

Container* MainMenu::container() const
{
    Container* c = ProgramState::shared().container.get();
    // Listen to the environments of whatever container is in place (tests swap it).
    if (c && c->phpEnvs && m_listenedEnvs != c->phpEnvs.get()) {
        auto* self = const_cast<MainMenu*>(this);
        if (m_listenedEnvs)
            disconnect(m_listenedEnvs, &PhpEnvironments::busyChanged, self, &MainMenu::onBusyChanged);
        self->m_listenedEnvs = c->phpEnvs.get();
        connect(c->phpEnvs.get(), &PhpEnvironments::busyChanged, self, &MainMenu::onBusyChanged);
    }
    return c;
}

void MainMenu::runDetached(QCoro::Task<> task, const char* what)
{
    // Nobody awaits a menu action: it ends its own failures in the log.
    [](QCoro::Task<> inner, QString label) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (const std::exception& e) {
            Log::err(label + QString::fromLatin1(": ") + QString::fromUtf8(e.what()));
        } catch (...) {
            Log::err(label + QString::fromLatin1(" failed."));
        }
    }(std::move(task), QString::fromLatin1(what));
}

// --- The menu ----------------------------------------------------------------------------------

void MainMenu::rebuild()
{
    m_modelStale = true;
    ++m_rebuildCount;
    scheduleRender();
    Q_EMIT rebuilt();
}

const StatusMenuModel& MainMenu::model() const
{
    if (m_modelStale) {
        m_modelStale = false;
        m_model = StatusMenuModel::build(container());
        ++m_buildCount;
    }
    return m_model;
}

void MainMenu::scheduleRender()
{
    if (m_renderScheduled)
        return;
    m_renderScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_renderScheduled = false;
        // An open menu stays under the user's pointer; it is made anew when it closes.
        if (!m_menuOpen)
            render();
    });
}

void MainMenu::render()
{
    if (!m_menu)
        return;
    const auto run = [this](const StatusMenuItem& item) { perform(item); };
    const StatusMenuModel& current = model();
    StatusMenuRenderer::renderPlain(m_menu, current, run);
    StatusMenuRenderer::renderRich(m_richMenu, current, run);
    const bool enabled = m_statusItemEnabled;
    for (QMenu* menu : {m_menu, m_richMenu})
        for (QAction* action : menu->actions())
            if (!enabled && action->isEnabled())
                action->setEnabled(false);
    ++m_renderCount;
    Q_EMIT rendered();
}

QSystemTrayIcon* MainMenu::statusItem()
{
    if (m_statusItem)
        return m_statusItem;
    m_menu = new QMenu();
    m_menu->setObjectName(QStringLiteral("StatusMenu"));
    m_richMenu = new QMenu();
    m_richMenu->setObjectName(QStringLiteral("RichStatusMenu"));
    for (QMenu* menu : {m_menu, m_richMenu}) {
        connect(menu, &QMenu::aboutToShow, this, &MainMenu::menuDidBeginTracking);
        connect(menu, &QMenu::aboutToHide, this, &MainMenu::menuDidEndTracking);
    }
    connect(this, &QObject::destroyed, m_menu, &QObject::deleteLater);
    connect(this, &QObject::destroyed, m_richMenu, &QObject::deleteLater);
    m_statusItem = new QSystemTrayIcon(StatusItemImage::programIcon(), this);
    m_statusItem->setToolTip(QStringLiteral("Karstwell"));
    connect(m_statusItem, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    clickStatusItem();
            });
    render();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_statusItem->show();
    // A tray that starts after the program (or comes back) gets the icon then.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        auto* watch = new platform::TrayWatch({&QSystemTrayIcon::isSystemTrayAvailable}, m_statusItem);
        connect(watch, &platform::TrayWatch::trayAppeared, m_statusItem, [item = m_statusItem] {
            item->hide();
            item->show();
        });
    }
    return m_statusItem;
}

void MainMenu::setStatusItemEnabled(bool enabled)
{
    m_statusItemEnabled = enabled;
    if (!m_statusItem)
        return;
    // A disabled item has no menu to open. The exported (plain) menu goes to the tray host; a
    // click pops the rich one that Qt draws itself.
    m_statusItem->setContextMenu(enabled ? m_menu : nullptr);
    render();
}

void MainMenu::clickStatusItem()
{
    if (!m_statusItemEnabled || !m_richMenu)
        return;
    m_richMenu->popup(QCursor::pos());
    m_richMenu->activateWindow();
}

void MainMenu::closeStatusMenu()
{
    for (QMenu* menu : {m_menu, m_richMenu})
        if (menu && menu->isVisible())
            menu->hide();
}

void MainMenu::perform(MenuAction action)
{
    StatusMenuItem item;
    item.action = action;
    item.title = menuActionName(action);
    perform(item);
}

void MainMenu::perform(const StatusMenuItem& item)
{
    if (!item.action)
        return;
    switch (*item.action) {
    case MenuAction::linkPhpBinary:
        return linkPhpBinary();
    case MenuAction::displayUnlinkedInfo:
        return displayUnlinkedInfo();
    case MenuAction::switchToPhpVersion:
        if (item.version.isEmpty())
            break;
        return switchToPhpVersionFromMenu(item.version);
    case MenuAction::showIncompatiblePhpVersionsAlert:
        return showIncompatiblePhpVersionsAlert();
    case MenuAction::openValetConfigFolder:
        return Actions(container()).openValetConfigFolder();
    case MenuAction::openDomainList:
        return DomainListWindowController::show(false);
    case MenuAction::openPhpVersionManager:
        return openPhpVersionManager();
    case MenuAction::openPhpExtensionManager:
        return openPhpExtensionManager();
    case MenuAction::openPhpConfigEditor:
        closeStatusMenu();
        PhpConfigManagerWindowController::show();
        return;
    case MenuAction::openActiveConfigFolder:
        return openActiveConfigFolder();
    case MenuAction::openKarstwellConfigurationFile:
        return Actions(container()).openAppConfigFolder();
    case MenuAction::openPhpInfo:
        return openPhpInfo();
    case MenuAction::openGlobalComposerFolder:
        return Actions(container()).openGlobalComposerFolder();
    case MenuAction::updateGlobalComposerDependencies:
        return updateGlobalComposerDependencies();
    case MenuAction::toggleExtension:
        if (!item.extension)
            break;
        return toggleExtension(item.extension);
    case MenuAction::toggleXdebugMode:
        if (!Xdebug::knownModes.contains(item.xdebugMode))
            break;
        return runDetached(toggleXdebugMode(item.xdebugMode), "Changing the Xdebug mode");
    case MenuAction::disableAllXdebugModes:
        return disableAllXdebugModes();
    case MenuAction::openWarnings:
        PhpDoctorWindowController::show();
        return;
    case MenuAction::togglePreset:
        if (!item.preset)
            break;
        return togglePreset(*item.preset);
    case MenuAction::rollbackPreset:
        return rollbackPresetAction();
    case MenuAction::showPresetHelp:
        return showPresetHelp();
    case MenuAction::showWelcomeTour:
        return WelcomeTourWindowController::show();
    case MenuAction::showCommandHistory:
        CommandHistoryWindowController::show();
        return;
    case MenuAction::fixMyValet:
        return fixMyValet();
    case MenuAction::fixHomebrewPermissions:
        return fixHomebrewPermissions();
    case MenuAction::restartDnsMasq:
    case MenuAction::restartPhpFpm:
    case MenuAction::restartNginx:
        return restartService(*item.action);
    case MenuAction::restartValetServices:
        return restartValetServices();
    case MenuAction::stopValetServices:
        return stopValetServices();
    case MenuAction::reloadKarstwellMenuInForeground:
        return reloadKarstwellMenuInForeground();
    case MenuAction::openPrefs:
        return PreferencesWindowController::show();
    case MenuAction::checkForUpdates:
        if (checkForUpdatesHandler)
            checkForUpdatesHandler();
        else
            Log::info(QStringLiteral("The update check is not available in this build."));
        return;
    case MenuAction::showValetUpgradeAvailableAlert:
        return ValetUpgrader::checkForUpgrade(container());
    case MenuAction::openLiteModeInfo:
        return openLiteModeInfo();
    case MenuAction::openAbout:
        return openAbout();
    case MenuAction::terminateApp:
        return terminateApp();
    }
    Log::warn(QStringLiteral("The menu item \"") + item.title +
              QStringLiteral("\" carries no usable payload for ") + menuActionName(*item.action) +
              QStringLiteral("; ignored."));
}

// --- The status item's picture -----------------------------------------------------------------

void MainMenu::refreshIcon()
{
    Container* c = container();
    PhpEnvironments* envs = c ? c->phpEnvs.get() : nullptr;
    const auto show = [this](const QImage& image) {
        m_iconImage = image;
        if (m_statusItem)
            m_statusItem->setIcon(QIcon(QPixmap::fromImage(image)));
    };
    if (envs && envs->isBusy()) {
        Log::perf(QStringLiteral("Refreshing icon: currently busy"));
        m_iconText.clear();
        show(StatusItemImage::busy().pixmap(64).toImage());
        return;
    }
    Log::perf(QStringLiteral("Refreshing icon: no longer busy"));
    Preferences* prefs = c ? c->preferences.get() : nullptr;
    if (prefs && !prefs->isEnabled(PreferenceName::shouldDisplayDynamicIcon)) {
        // The version is hidden: the icon the setting names stands alone.
        m_iconText.clear();
        const QString type = prefs->cachedText(PreferenceName::iconTypeToDisplay).value_or(QStringLiteral("php"));
        m_iconType = type;
        show(StatusItemImage::forIconType(type).pixmap(64).toImage());
        return;
    }
    m_iconType.clear();
    const auto& install = envs ? envs->currentInstall() : nullptr;
    QString text = QStringLiteral("???");
    if (install && install->version)
        text = prefs && prefs->isEnabled(PreferenceName::fullPhpVersionDynamicIcon)
                   ? install->version->fullText()
                   : install->version->shortText();
    setStatusBarImage(text);
}

void MainMenu::setStatusBarImage(const QString& version)
{
    Container* c = container();
    Preferences* prefs = c ? c->preferences.get() : nullptr;
    const std::optional<QString> iconType =
        prefs ? prefs->cachedText(PreferenceName::iconTypeToDisplay) : std::nullopt;
    if (m_iconText != version)
        Log::info(QStringLiteral("The status item shows PHP ") + version + QLatin1Char('.'));
    m_iconText = version;
    m_iconImage = iconType == QStringLiteral("none") ? MenuBarImageGenerator::textToImage(version)
                                                     : MenuBarImageGenerator::textWithIcon(version, prefs);
    if (m_statusItem) {
        // Tray hosts draw on dark and light panels alike: the text becomes a badge there.
        m_statusItem->setIcon(StatusItemImage::forText(version));
        m_statusItem->setToolTip(QStringLiteral("Karstwell: PHP ") + version);
    }
}

void MainMenu::updatePhpVersionInStatusBar()
{
    refreshIcon();
    rebuild();
}

// --- Opening and closing -----------------------------------------------------------------------

void MainMenu::menuDidBeginTracking()
{
    m_menuOpen = true;
    if (pauseHotKey) {
        // Only a pause we made is ours to lift later.
        const bool wasPaused = pauseHotKey(true);
        m_pausedHotKey = !wasPaused;
    }
    if (valetInstalled(container()) && !shouldSkipServicesReload()) {
        m_lastInitiatedServicesReload.emplace();
        m_lastInitiatedServicesReload->start();
        runDetached(ServicesManager::shared().reloadServicesStatus(), "Reloading the services");
    }
}

void MainMenu::menuDidEndTracking()
{
    m_menuOpen = false;
    if (pauseHotKey && m_pausedHotKey) {
        m_pausedHotKey = false;
        pauseHotKey(false);
    }
    // What changed while the menu was open is shown now, after the menu is gone.
    QTimer::singleShot(0, this, [this] {
        if (!m_menuOpen)
            render();
    });
}

bool MainMenu::shouldSkipServicesReload()
{
    if (!m_lastInitiatedServicesReload)
        return false;
    if (m_lastInitiatedServicesReload->elapsed() < 2000) {
        Log::perf(QStringLiteral("Skipping services reload on menu open, too recent."));
        return true;
    }
    return false;
}

// --- Reloads -----------------------------------------------------------------------------------

bool MainMenu::storeInstallation(std::shared_ptr<ActivePhpInstallation> loaded,
                                 const std::shared_ptr<ActivePhpInstallation>& before)
{
    Container* c = container();
    if (!c || !c->phpEnvs || c->phpEnvs->currentInstall() != before)
        return false; // a newer one was stored meanwhile
    c->phpEnvs->setCurrentInstall(std::move(loaded));
    return true;
}

namespace {
QCoro::Task<> logBackgroundReload()
{
    Log::perf(QStringLiteral("Reloading information about the PHP installation (in the background)..."));
    co_return;
}
} // namespace

void MainMenu::reloadKarstwellMenuInBackground()
{
    runDetached(backgroundReload(), "Reloading the menu");
}

QCoro::Task<> MainMenu::backgroundReload()
{
    const QPointer<MainMenu> self(this);
    QList<AsyncBehaviour> behaviours;
    behaviours << AsyncBehaviour::setsBusyUI << AsyncBehaviour::reloadsPhpInstallation
               << AsyncBehaviour::broadcastServicesUpdate << AsyncBehaviour::updatesMenuBarContents;
    auto reloading = runAsync(&logBackgroundReload, behaviours, nullptr, nullptr);
    co_await std::move(reloading);
    if (self)
        Q_EMIT reloadedInBackground();
}

void MainMenu::reloadKarstwellMenuInForeground()
{
    Log::perf(QStringLiteral("The menu will be reloaded..."));
    runDetached(foregroundReload(), "Reloading the menu");
}

QCoro::Task<> MainMenu::foregroundReload()
{
    const QPointer<MainMenu> self(this);
    co_await refreshActiveInstallation();
    if (!self)
        co_return;
    updatePhpVersionInStatusBar();
    if (valetInstalled(container()))
        co_await ServicesManager::shared().reloadServicesStatus();
    Log::perf(QStringLiteral("The menu has been reloaded!"));
}

QCoro::Task<> MainMenu::refreshActiveInstallation()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    Container* c = container();
    PhpEnvironments* envs = c ? c->phpEnvs.get() : nullptr;
    if (!envs) {
        rebuild();
        co_return;
    }
    if (envs->isBusy()) {
        Log::perf(QStringLiteral("Skipping version refresh due to busy status!"));
        // Not dropped: it runs once the busy state ends.
        m_refreshWhenIdle = true;
        co_return;
    }
    const QUuid refresh = QUuid::createUuid();
    m_activeInstallationRefreshID = refresh;
    const std::shared_ptr<ActivePhpInstallation> before = envs->currentInstall();
    const QPointer<MainMenu> self(this);
    std::shared_ptr<ActivePhpInstallation> loaded = co_await ActivePhpInstallation::load(c);
    // Only the latest refresh may apply its result, and never over a switch or another writer.
    if (!self || m_activeInstallationRefreshID != refresh || envs->isBusy() ||
        !storeInstallation(std::move(loaded), before))
        co_return;
    updatePhpVersionInStatusBar();
}

void MainMenu::onBusyChanged()
{
    Container* c = container();
    if (!c || !c->phpEnvs || c->phpEnvs->isBusy() || !m_refreshWhenIdle)
        return;
    m_refreshWhenIdle = false;
    QTimer::singleShot(0, this,
                       [this] { runDetached(refreshActiveInstallation(), "Refreshing the installation"); });
}

// --- Asynchronous menu work --------------------------------------------------------------------

void MainMenu::beginBusy()
{
    Container* c = container();
    if (!c || !c->phpEnvs)
        return;
    if (m_busyCount++ == 0) {
        // Someone else's busy state (a start-up, a detection) is theirs to end.
        m_ownsBusy = !c->phpEnvs->isBusy();
        c->phpEnvs->setBusy(true);
    }
}

void MainMenu::endBusy()
{
    Container* c = container();
    if (m_busyCount == 0)
        return;
    if (--m_busyCount == 0 && m_ownsBusy && c && c->phpEnvs) {
        m_ownsBusy = false;
        c->phpEnvs->setBusy(false);
    }
}

void MainMenu::performAsync(std::function<QCoro::Task<>()> work, QList<AsyncBehaviour> behaviours,
                            std::function<void()> success, std::function<void(std::exception_ptr)> failure)
{
    runDetached(runAsync(std::move(work), std::move(behaviours), std::move(success), std::move(failure)),
                "Menu work");
}

QCoro::Task<> MainMenu::runAsync(std::function<QCoro::Task<>()> work, QList<AsyncBehaviour> behaviours,
                                 std::function<void()> success,
                                 std::function<void(std::exception_ptr)> failure)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    // The busy state begins before the caller gets control back.
    const bool busy = behaviours.contains(AsyncBehaviour::setsBusyUI) ||
                      behaviours.contains(AsyncBehaviour::reloadsPhpInstallation);
    if (busy)
        beginBusy();
    const QPointer<MainMenu> self(this);
    std::exception_ptr error;
    try {
        co_await work();
    } catch (const std::exception& e) {
        Log::err(QString::fromUtf8(e.what()));
        error = std::current_exception();
    } catch (...) {
        Log::err(QStringLiteral("The menu's work failed."));
        error = std::current_exception();
    }
    if (!self)
        co_return;
    Container* c = container();
    if (behaviours.contains(AsyncBehaviour::reloadsPhpInstallation) && c && c->phpEnvs) {
        const auto before = c->phpEnvs->currentInstall();
        auto loaded = co_await ActivePhpInstallation::load(c);
        if (!self)
            co_return;
        storeInstallation(std::move(loaded), before);
    }
    if (behaviours.contains(AsyncBehaviour::updatesMenuBarContents))
        updatePhpVersionInStatusBar();
    if (behaviours.contains(AsyncBehaviour::broadcastServicesUpdate) && valetInstalled(c))
        runDetached(ServicesManager::shared().reloadServicesStatus(), "Reloading the services");
    if (busy)
        endBusy();
    if (error) {
        if (failure)
            failure(error);
    } else if (success) {
        success();
    }
}

// --- The lane: one switch or preset at a time --------------------------------------------------

QCoro::Task<> MainMenu::enterLane()
{
    const QPointer<MainMenu> self(this);
    while (self && m_laneBusy)
        co_await qCoro(this, &MainMenu::laneFreed);
    if (self)
        m_laneBusy = true;
}

void MainMenu::leaveLane()
{
    m_laneBusy = false;
    Q_EMIT laneFreed();
}

// --- Switching ---------------------------------------------------------------------------------

void MainMenu::switchToPhpVersionFromMenu(const QString& version)
{
    Container* c = container();
    if (!c || !c->phpEnvs)
        return;
    const auto cached = c->phpEnvs->cachedPhpInstallations().value(version);
    if (cached && !cached->isHealthy) {
        QTimer::singleShot(0, this, [this, version] {
            const bool repair =
                KwAlert()
                    .withInformation(textOf("alert.php_switch_unhealthy.title").arg(version),
                                     textOf("alert.php_switch_unhealthy.subtitle").arg(version),
                                     textOf("alert.php_switch_unhealthy.description"))
                    .withPrimary(textOf("alert.php_switch_unhealthy.repair"))
                    .withTertiary(textOf("generic.cancel"))
                    .didSelectPrimary(KwAlertUrgency::bringToFront);
            if (repair)
                openPhpVersionManager();
        });
        return;
    }
    switchToPhpVersion(version);
}

void MainMenu::switchToPhpVersion(const QString& version)
{
    Container* c = container();
    // Every switch is checked here, whoever asks: a major.minor that is installed.
    if (!isMajorMinor(version) || !c || !c->phpEnvs ||
        !c->phpEnvs->availablePhpVersions().contains(version)) {
        showSwitchUnavailable(version);
        return;
    }
    beginBusy();
    runDetached(queuedSwitch(version, false), "Switching PHP");
}

void MainMenu::switchToAnyPhpVersion(const QString& version, bool silently)
{
    Container* c = container();
    const bool available =
        isMajorMinor(version) && c && c->phpEnvs && c->phpEnvs->availablePhpVersions().contains(version);
    // Asked for the version that is linked already: relinking every formula would change nothing.
    if (available && activeMajorMinor(c) == version && !c->phpEnvs->currentInstall()->hasErrorState) {
        Log::info(QStringLiteral("PHP ") + version + QStringLiteral(" is linked already; not switching."));
        return;
    }
    // Only a switch that happens is silent; marking a refused one would mute the next switch.
    if (silently && available) {
        shouldSwitchSilently = true;
        ++m_silentSwitches;
    }
    QTimer::singleShot(0, this, [this, version, silently, available] {
        if (!available) {
            showSwitchUnavailable(version);
            return;
        }
        Q_EMIT switchRequested(version, silently);
        if (switchHandler) {
            switchHandler(version);
            return;
        }
        beginBusy();
        runDetached(queuedSwitch(version, silently), "Switching PHP");
    });
}

QCoro::Task<> MainMenu::switchToPhpVersionAsync(QString version, bool silently)
{
    Container* c = container();
    if (!isMajorMinor(version) || !c || !c->phpEnvs ||
        !c->phpEnvs->availablePhpVersions().contains(version)) {
        Log::warn(QStringLiteral("This PHP version is currently unavailable, not switching!"));
        co_return;
    }
    if (silently) {
        shouldSwitchSilently = true;
        ++m_silentSwitches;
    }
    Q_EMIT switchRequested(version, silently);
    beginBusy();
    co_await queuedSwitch(version, silently);
}

QCoro::Task<> MainMenu::switchToPhpVersionAndWait(QString version)
{
    Container* c = container();
    if (!isMajorMinor(version) || !c || !c->phpEnvs ||
        !c->phpEnvs->availablePhpVersions().contains(version)) {
        showSwitchUnavailable(version);
        co_return;
    }
    beginBusy();
    co_await queuedSwitch(version, false);
}

QCoro::Task<> MainMenu::queuedSwitch(QString version, bool silent)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    // The busy state was entered by the caller, so the menu shows it while this waits its turn.
    const QPointer<MainMenu> self(this);
    co_await enterLane();
    if (!self)
        co_return;
    LaneGuard lane{self, &MainMenu::leaveLane};
    co_await switchSequence(version, silent);
}

QCoro::Task<bool> MainMenu::switchInsideLane(QString version)
{
    if (!isMajorMinor(version)) {
        showSwitchUnavailable(version);
        co_return false;
    }
    beginBusy();
    co_return co_await switchSequence(version, false);
}

QCoro::Task<bool> MainMenu::switchSequence(QString version, bool silent)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    Container* c = container();
    const QPointer<MainMenu> self(this);
    c->phpEnvs->setDelegate(this);
    updatePhpVersionInStatusBar(); // the busy picture and the busy menu
    try {
        {
            // Named first: g++ 12 destroys a temporary inside co_await twice.
            InternalSwitcher internalSwitcherStep(c);
            co_await internalSwitcherStep.performSwitch(version);
        }
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Switching to PHP ") + version + QStringLiteral(" failed: ") +
                 QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return false;
    const auto before = c->phpEnvs->currentInstall();
    auto loaded = co_await ActivePhpInstallation::load(c);
    if (!self)
        co_return false;
    storeInstallation(std::move(loaded), before);
    if (handlePhpConfigWatcher)
        co_await handlePhpConfigWatcher();
    if (!self)
        co_return false;
    PhpSwitcherDelegate* delegate = c->phpEnvs->delegate();
    if (delegate && delegate != this)
        delegate->switcherDidCompleteSwitch(version);
    co_return co_await completeSwitch(version, silent);
}

void MainMenu::switcherDidCompleteSwitch(const QString& version)
{
    // A switch that someone else ran: finished as a counted, announced one.
    beginBusy();
    runDetached(completeSwitchDetached(version), "Completing the switch");
}

QCoro::Task<> MainMenu::completeSwitchDetached(QString version)
{
    co_await completeSwitch(version, false);
}

QCoro::Task<bool> MainMenu::completeSwitch(QString version, bool silent)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    Container* c = container();
    const QPointer<MainMenu> self(this);
    const bool withValet = valetInstalled(c);
    endBusy();
    if (withValet)
        co_await reloadDomainListAfterSwitch();
    if (!self)
        co_return false;
    updatePhpVersionInStatusBar();

    const auto clearSilence = [this, silent] {
        if (silent && m_silentSwitches > 0 && --m_silentSwitches == 0)
            shouldSwitchSilently = false;
    };
    // Checked with or without Valet: a switch that did not take effect is never announced.
    if (!c->phpEnvs->validateSwitch(version)) {
        clearSilence();
        showSwitchFailedAlert(version);
        Q_EMIT switchCompleted(version, false);
        co_return false;
    }
    if (c->preferences && c->preferences->isEnabled(PreferenceName::autoComposerGlobalUpdateAfterSwitch)) {
        auto window = std::make_shared<ComposerWindow>(c);
        window->updateGlobalDependencies(false, [self, version, silent](bool) {
            if (self)
                self->notifyAboutVersionChange(version, silent);
        });
    } else {
        notifyAboutVersionChange(version, silent);
    }
    if (withValet)
        runDetached(checkForPlatformIssues(), "Checking for platform issues");
    if (!silent) {
        Stats::increment(QStringLiteral("times_switched_versions"));
        Stats::checkSponsorEncouragement();
    }
    clearSilence();
    Q_EMIT switchCompleted(version, true);
    co_return true;
}

void MainMenu::notifyAboutVersionChange(const QString& version, bool silent)
{
    if (silent)
        return;
    LocalNotification::send(textOf("notification.version_changed_title").arg(version),
                            textOf("notification.version_changed_desc").arg(version),
                            PreferenceName::notifyAboutVersionChange);
    Container* c = container();
    if (!c || !c->phpEnvs || !c->phpEnvs->currentInstall()) {
        Log::err(QStringLiteral("Cannot notify about version change if PHP is unlinked"));
        return;
    }
    if (!valetInstalled(c)) {
        Log::info(QStringLiteral("Skipping check for broken PHP-FPM version, Valet is not installed"));
        return;
    }
    if (notifyAboutBrokenPhpFpm)
        runDetached(notifyAboutBrokenPhpFpm(), "Checking PHP-FPM");
}

QCoro::Task<> MainMenu::reloadDomainListAfterSwitch()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    if (DomainListWindowController::isOpen()) {
        DomainListWindowController::reloadDomains();
        co_return;
    }
    Container* c = container();
    if (!c || !c->valet || c->valet->isBusy)
        co_return;
    const std::shared_ptr<Valet> valet = c->valet;
    valet->isBusy = true;
    try {
        co_await valet->loadConfiguration();
        co_await valet->reloadSites();
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Reloading Valet's sites failed: ") + QString::fromUtf8(e.what()));
    }
    valet->isBusy = false;
}

void MainMenu::showSwitchFailedAlert(const QString& version)
{
    QTimer::singleShot(0, this, [this, version] {
        const bool repair = KwAlert()
                                .withInformation(textOf("alert.php_switch_failed.title").arg(version),
                                                 textOf("alert.php_switch_failed.info").arg(version),
                                                 localizedIn(QStringLiteral("alert.php_switch_failed.desc"),
                                                             QStringLiteral("en")))
                                .withPrimary(textOf("alert.php_switch_failed.confirm"))
                                .withSecondary(textOf("alert.php_switch_failed.cancel"))
                                .didSelectPrimary(KwAlertUrgency::bringToFront);
        if (repair)
            fixMyValet();
    });
}

QCoro::Task<> MainMenu::checkForPlatformIssues()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    Container* c = container();
    if (!c || !c->valet)
        co_return;
    const std::shared_ptr<Valet> valet = c->valet;
    if (!co_await valet->hasPlatformIssues())
        co_return;
    Log::info(QStringLiteral("Composer platform issue(s) detected."));
    const QPointer<MainMenu> self(this);
    // "Not now" lets the user leave: the question comes back only with the next switch.
    KwAlert()
        .withInformation(textOf("alert.global_composer_platform_issues.title"),
                         textOf("alert.global_composer_platform_issues.subtitle"),
                         textOf("alert.global_composer_platform_issues.desc"))
        .withPrimary(textOf("alert.global_composer_platform_issues.buttons.update"),
                     [self](KwAlertVC& alert) {
                         alert.close(KwAlert::firstButton);
                         Log::info(QStringLiteral("The user has chosen to update global dependencies."));
                         if (!self)
                             return;
                         auto window = std::make_shared<ComposerWindow>(self->container());
                         window->updateGlobalDependencies(true, [self](bool succeeded) {
                             Log::info(QStringLiteral("Dependencies updated successfully: ") +
                                       (succeeded ? QStringLiteral("true") : QStringLiteral("false")));
                             Log::info(QStringLiteral("Re-checking for platform issue(s)..."));
                             if (self)
                                 runDetached(self->checkForPlatformIssues(), "Checking for platform issues");
                         });
                     })
        .withSecondary(textOf("alert.global_composer_platform_issues.buttons.not_now"))
        .withTertiary(textOf("alert.global_composer_platform_issues.buttons.quit"),
                      [](KwAlertVC& alert) {
                          alert.close(KwAlert::thirdButton);
                          QCoreApplication::quit();
                      })
        .show(KwAlertUrgency::bringToFront);
}

void MainMenu::showSwitchUnavailable(const QString& version)
{
    Log::warn(QStringLiteral("Not switching to PHP ") + version + QStringLiteral(": it is not an installed version."));
    QTimer::singleShot(0, this, [version] {
        KwAlert()
            .withInformation(textOf("alert.php_switch_unavailable.title"),
                             textOf("alert.php_switch_unavailable.subtitle").arg(version), QString())
            .withPrimary(textOf("alert.php_switch_unavailable.ok"))
            .show(KwAlertUrgency::bringToFront);
    });
}

void MainMenu::linkPhpBinary()
{
    runDetached(brew(container(), {QStringLiteral("link"), QStringLiteral("php"),
                                   QStringLiteral("--overwrite"), QStringLiteral("--force")}),
                "Linking PHP");
}

void MainMenu::displayUnlinkedInfo()
{
    QTimer::singleShot(0, this, [] {
        KwAlert()
            .withInformation(textOf("varozu.unlinked.title"), textOf("varozu.unlinked.desc"),
                             textOf("varozu.unlinked.detail"))
            .withPrimary(textOf("generic.ok"))
            .show(KwAlertUrgency::bringToFront);
    });
}

// --- Window and information actions ------------------------------------------------------------

void MainMenu::showIncompatiblePhpVersionsAlert()
{
    Container* c = container();
    QStringList lines;
    if (c && c->phpEnvs)
        for (const QString& version : c->phpEnvs->incompatiblePhpVersions())
            lines << QStringLiteral("• PHP ") + version;
    QTimer::singleShot(0, this, [list = lines.join(QLatin1Char('\n'))] {
        KwAlert()
            .withInformation(textOf("startup.unsupported_versions_explanation.title"),
                             textOf("startup.unsupported_versions_explanation.subtitle").arg(list),
                             textOf("startup.unsupported_versions_explanation.desc"))
            .withPrimary(textOf("generic.ok"))
            .show(KwAlertUrgency::bringToFront);
    });
}

void MainMenu::openLiteModeInfo()
{
    const QPointer<MainMenu> self(this);
    QTimer::singleShot(0, this, [self] {
        const bool install = KwAlert()
                                 .withInformation(textOf("lite_mode_explanation.title"),
                                                  textOf("lite_mode_explanation.subtitle"),
                                                  textOf("lite_mode_explanation.description"))
                                 .withPrimary(textOf("lite_mode_explanation.install_valet"))
                                 .withSecondary(textOf("lite_mode_explanation.not_now"))
                                 .didSelectPrimary(KwAlertUrgency::bringToFront);
        if (!install || !self)
            return;
        self->closeStatusMenu();
        runDetached(self->installValetFromLiteMode(), "Installing Valet");
    });
}

QCoro::Task<> MainMenu::installValetFromLiteMode()
{
    const QPointer<MainMenu> self(this);
    const OnboardingWizardOutcome outcome =
        co_await OnboardingWizardWindowController::run(OnboardingFlow::valetOnly, false);
    if (outcome != OnboardingWizardOutcome::completed || !self)
        co_return;
    if (reloadValetAfterOnboarding)
        co_await reloadValetAfterOnboarding();
    else
        rebuild();
}

void MainMenu::openAbout()
{
    const QString name = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Karstwell")
                                                                        : QCoreApplication::applicationName();
    // Shown from the event loop, so the menu item that asked returns at once.
    QTimer::singleShot(0, this, [name] {
        KwAlert()
            .withInformation(QStringLiteral("About ") + name, name,
                             QStringLiteral("Version %1 (build %2)")
                                 .arg(ProgramState::shortVersion(), ProgramState::bundleVersion()))
            .withPrimary(textOf("generic.ok"))
            .show(KwAlertUrgency::bringToFront);
    });
}

void MainMenu::openConfigGUI()
{
    PhpConfigManagerWindowController::show();
}

void MainMenu::openDonate()
{
    platform::openInBrowser(Constants::Urls::SponsorPage());
}

namespace {
// The managers need at least one installed version to show.
void openManager(Container* c, const char* name, const std::function<void()>& show)
{
    if (!c || !c->phpEnvs || c->phpEnvs->cachedPhpInstallations().isEmpty()) {
        Log::err(QStringLiteral("Skipping opening %1 manager due to no available PHP versions.")
                     .arg(QString::fromLatin1(name)));
        return;
    }
    show();
}
} // namespace

void MainMenu::openPhpVersionManager()
{
    openManager(container(), "version", [] { PhpVersionManagerWindowController::show(); });
}

void MainMenu::openPhpExtensionManager()
{
    openManager(container(), "extension", [] { PhpExtensionManagerWindowController::show(); });
}

void MainMenu::terminateApp()
{
    QCoreApplication::quit();
}

// --- Service, repair and tool actions ----------------------------------------------------------

void MainMenu::openActiveConfigFolder()
{
    Container* c = container();
    const auto& install = c && c->phpEnvs ? c->phpEnvs->currentInstall() : nullptr;
    if (!install)
        return;
    if (install->hasErrorState) {
        Actions(c).openGenericPhpConfigFolder();
        return;
    }
    if (const std::optional<QString> version = activeMajorMinor(c))
        Actions(c).openPhpConfigFolder(*version);
}

namespace {
// Reloads the services' status and waits for the new list (a manager may publish it a moment
// after its reload returns).
QCoro::Task<> reloadAndWait(ServicesManager& services)
{
    bool changed = false;
    const QMetaObject::Connection watch = QObject::connect(&services, &ServicesManager::servicesChanged,
                                                           &services, [&changed] { changed = true; });
    co_await services.reloadServicesStatus();
    if (!changed) {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        auto published = qCoro(&services, &ServicesManager::servicesChanged, std::chrono::milliseconds(3000));
        co_await std::move(published);
    }
    QObject::disconnect(watch);
}
} // namespace

QCoro::Task<> MainMenu::restartValetServicesTask()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    Container* c = container();
    {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(c);
        co_await actionsStep.restartDnsMasq();
    }
    {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(c);
        co_await actionsStep.restartPhpFpm();
    }
    {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(c);
        co_await actionsStep.restartNginx();
    }
    // Homebrew's own report decides what the user is told.
    ServicesManager& services = ServicesManager::shared();
    co_await reloadAndWait(services);
    rebuild();
    bool allActive = !services.services().isEmpty();
    for (qsizetype i = 0; i < std::min<qsizetype>(3, services.services().size()); ++i)
        allActive = allActive && services.services()[i].status == Service::Status::active;
    if (allActive)
        LocalNotification::send(textOf("notification.services_restarted"),
                                textOf("notification.services_restarted_desc"),
                                PreferenceName::notifyAboutServices);
    else
        LocalNotification::send(textOf("notification.services_restart_failed"), services.statusMessage(),
                                PreferenceName::notifyAboutServices);
}

QCoro::Task<> MainMenu::stopValetServicesTask()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    Container* c = container();
    {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(c);
        co_await actionsStep.stopValetServices();
    }
    ServicesManager& services = ServicesManager::shared();
    co_await reloadAndWait(services);
    // The summary the menu shows is Homebrew's new report.
    rebuild();
    bool anyRunning = false;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, services.services().size()); ++i)
        anyRunning = anyRunning || services.services()[i].status == Service::Status::active;
    if (!anyRunning)
        LocalNotification::send(textOf("notification.services_stopped"),
                                textOf("notification.services_stopped_desc"),
                                PreferenceName::notifyAboutServices);
    else
        LocalNotification::send(textOf("notification.services_stop_failed"), services.statusMessage(),
                                PreferenceName::notifyAboutServices);
}

void MainMenu::restartValetServices()
{
    runDetached(restartValetServicesTask(), "Restarting the services");
}

void MainMenu::stopValetServices()
{
    runDetached(stopValetServicesTask(), "Stopping the services");
}

void MainMenu::fixHomebrewPermissions()
{
    const QPointer<MainMenu> self(this);
    QTimer::singleShot(0, this, [self] {
        const bool go = KwAlert()
                            .withInformation(textOf("alert.fix_homebrew_permissions.title"),
                                             textOf("alert.fix_homebrew_permissions.subtitle"),
                                             textOf("alert.fix_homebrew_permissions.desc"))
                            .withPrimary(textOf("alert.fix_homebrew_permissions.ok"))
                            .withSecondary(textOf("alert.fix_homebrew_permissions.cancel"))
                            .didSelectPrimary(KwAlertUrgency::bringToFront);
        if (!go || !self)
            return;
        Container* c = self->container();
        self->performAsync(
            [c] { return Actions(c).fixHomebrewPermissions(); },
            {AsyncBehaviour::setsBusyUI, AsyncBehaviour::reloadsPhpInstallation,
             AsyncBehaviour::updatesMenuBarContents, AsyncBehaviour::broadcastServicesUpdate},
            [] {
                KwAlert()
                    .withInformation(textOf("alert.fix_homebrew_permissions_done.title"),
                                     textOf("alert.fix_homebrew_permissions_done.subtitle"),
                                     textOf("alert.fix_homebrew_permissions_done.desc"))
                    .withPrimary(textOf("generic.ok"))
                    .show(KwAlertUrgency::bringToFront);
            },
            [](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const AlertableError& e) {
                    e.present(); // a refused line says what was refused
                } catch (...) {
                    AdminPrivilegeError(AdminPrivilegeError::Kind::applescriptNilError).present();
                }
            });
    });
}

namespace {
QCoro::Task<> openPhpInfoPage(Container* c)
{
    // Named first: g++ 12 destroys a temporary inside co_await twice.
    Actions actionsStep(c);
    const QUrl page = co_await actionsStep.createTempPhpInfoFile();
    if (!platform::openUrl(page))
        throw PhpInfoError(QStringLiteral("The page %1 was made, but no browser could be started for it.")
                               .arg(page.toLocalFile()));
}

QString textOfError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

// A menu action that failed says so in an alert, not only in the log.
void showActionFailed(QObject* context, const QString& title, const QString& detail)
{
    QTimer::singleShot(0, context, [title, detail] {
        KwAlert()
            .withInformation(title, detail, QString())
            .withPrimary(textOf("generic.ok"))
            .show(KwAlertUrgency::bringToFront);
    });
}
} // namespace

QCoro::Task<> MainMenu::openPhpInfoTask()
{
    Container* c = container();
    // The busy state lasts until the page exists.
    QList<AsyncBehaviour> behaviours;
    behaviours << AsyncBehaviour::setsBusyUI;
    const QPointer<MainMenu> self(this);
    // Named first: g++ 12 destroys temporaries inside co_await twice.
    std::function<QCoro::Task<>()> work = [c] { return openPhpInfoPage(c); };
    std::function<void(std::exception_ptr)> failed = [self](std::exception_ptr error) {
        if (self)
            showActionFailed(self, QStringLiteral("phpinfo() could not be shown"), textOfError(error));
    };
    auto running = runAsync(std::move(work), behaviours, nullptr, std::move(failed));
    co_await std::move(running);
}

namespace {
// Restarts one service and reads Homebrew's report of it back: a service that is not running
// afterwards is a failure the user is told about.
QCoro::Task<> restartAndCheck(Container* c, MenuAction which)
{
    Actions actions(c);
    HomebrewFormula formula = which == MenuAction::restartNginx ? HomebrewFormula::nginx(c)
                              : which == MenuAction::restartPhpFpm
                                  ? HomebrewFormula::php(c)
                                  : HomebrewFormula(QStringLiteral("dnsmasq"), true);
    if (which == MenuAction::restartNginx)
        co_await actions.restartNginx();
    else if (which == MenuAction::restartPhpFpm)
        co_await actions.restartPhpFpm();
    else
        co_await actions.restartDnsMasq();
    if (!valetInstalled(c))
        co_return;
    ServicesManager& services = ServicesManager::shared();
    co_await reloadAndWait(services);
    for (const Service& service : services.services())
        if (service.formula.name == formula.name &&
            (service.status == Service::Status::error || service.status == Service::Status::inactive))
            throw KarstwellError(QStringLiteral("Homebrew reports %1 as %2 after the restart.")
                                     .arg(formula.name, Service::rawValue(service.status)));
}
} // namespace

void MainMenu::restartService(MenuAction which)
{
    Container* c = container();
    const QString name = which == MenuAction::restartNginx    ? QStringLiteral("nginx")
                         : which == MenuAction::restartPhpFpm ? QStringLiteral("PHP-FPM")
                                                              : QStringLiteral("dnsmasq");
    const QPointer<MainMenu> self(this);
    performAsync([c, which] { return restartAndCheck(c, which); }, {AsyncBehaviour::setsBusyUI}, {},
                 [self, name](std::exception_ptr error) {
                     if (self)
                         showActionFailed(self, name + QStringLiteral(" could not be restarted"), textOfError(error));
                 });
}

void MainMenu::openPhpInfo()
{
    runDetached(openPhpInfoTask(), "Opening phpinfo");
}

void MainMenu::updateGlobalComposerDependencies()
{
    auto window = std::make_shared<ComposerWindow>(container());
    window->updateGlobalDependencies(true, [](bool) {});
}

// --- Xdebug and extensions ---------------------------------------------------------------------

QCoro::Task<> MainMenu::disableAllXdebugModesTask()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    Container* c = container();
    const QString key = QStringLiteral("xdebug.mode");
    const std::shared_ptr<PhpConfigurationFile> file =
        c && c->phpEnvs ? c->phpEnvs->getConfigFile(key) : nullptr;
    if (!file) {
        Log::info(QStringLiteral("xdebug.mode could not be found in any .ini file, aborting."));
        co_return;
    }
    try {
        auto replacing = file->replace(key, QStringLiteral("off"));
        co_await std::move(replacing);
    } catch (const std::exception&) {
        Log::err(QStringLiteral("There was an issue replacing `xdebug.mode` in ") + file->filePath +
                 QLatin1Char('.'));
        co_return;
    }
    Log::perf(QStringLiteral("Refreshing menu..."));
    rebuild();
    {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(c);
        co_await actionsStep.restartPhpFpm();
    }
}

void MainMenu::disableAllXdebugModes()
{
    runDetached(disableAllXdebugModesTask(), "Turning Xdebug off");
}

void MainMenu::toggleXdebugModeWithSender(XdebugMenuItem* sender)
{
    if (sender)
        runDetached(toggleXdebugMode(sender->mode), "Changing the Xdebug mode");
}

QCoro::Task<> MainMenu::toggleXdebugMode(QString mode)
{
    Log::info(QStringLiteral("Switching Xdebug to mode: ") + mode);
    Container* c = container();
    if (!c || !c->phpEnvs)
        co_return;
    const QString key = QStringLiteral("xdebug.mode");
    std::shared_ptr<PhpConfigurationFile> file = c->phpEnvs->getConfigFile(key);
    if (!file) {
        Log::info(QStringLiteral("xdebug.mode could not be found in any .ini file, aborting."));
        co_return;
    }

    // Read when the file's queue reaches this edit, so quick toggles build on each other.
    QStringList modes = Xdebug::activeModes(file.get());
    const qsizetype at = modes.indexOf(mode);
    if (at >= 0)
        modes.removeAt(at);
    else
        modes.append(mode);
    const QString value = modes.isEmpty() ? QStringLiteral("off") : modes.join(QLatin1Char(','));

    const QPointer<MainMenu> self(this);
    bool replaced = true;
    try {
        co_await file->replace(key, value);
    } catch (const std::exception&) {
        replaced = false;
    }
    if (!replaced) {
        Log::err(QStringLiteral("There was an issue replacing `xdebug.mode` in ") + file->filePath +
                 QLatin1Char('.'));
        co_return;
    }
    if (!self)
        co_return;
    Log::perf(QStringLiteral("Refreshing menu..."));
    rebuild();
    if (c->shell)
        runDetached(Actions(c).restartPhpFpm(), "Restarting PHP-FPM");
}

QCoro::Task<> MainMenu::toggleExtensionTask(std::shared_ptr<PhpExtension> extension)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    Container* c = container();
    const QPointer<MainMenu> self(this);
    // The menu may be older than the files: the line is found again by file and name, and
    // only the same line is toggled.
    std::shared_ptr<PhpExtension> current;
    if (extension && c && c->phpEnvs && c->phpEnvs->currentInstall())
        for (const auto& candidate : c->phpEnvs->currentInstall()->extensions())
            if (candidate->file == extension->file && candidate->name == extension->name &&
                candidate->line == extension->line) {
                current = candidate;
                break;
            }
    if (extension && !current)
        Log::warn(QStringLiteral("The extension line of ") + extension->name +
                  QStringLiteral(" changed since the menu was built; not toggled."));
    if (current)
        co_await current->toggle();
    if (!self)
        co_return;
    if (c && c->preferences &&
        c->preferences->isEnabled(PreferenceName::autoServiceRestartAfterExtensionToggle))
        {
            // Named first: g++ 12 destroys a temporary inside co_await twice.
            Actions actionsStep(c);
            co_await actionsStep.restartPhpFpm();
        }
    if (self)
        rebuild();
}

void MainMenu::toggleExtension(std::shared_ptr<PhpExtension> extension)
{
    runDetached(toggleExtensionTask(std::move(extension)), "Toggling the extension");
}

// --- Presets -----------------------------------------------------------------------------------

QCoro::Task<> MainMenu::applyPresetTask(Preset preset)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    const QPointer<MainMenu> self(this);
    // Applies run in the switch lane, so two never interleave and none meets a switch halfway.
    beginBusy();
    co_await enterLane();
    if (!self)
        co_return;
    LaneGuard lane{self, &MainMenu::leaveLane};
    try {
        co_await PresetHelper::apply(container(), std::move(preset));
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Applying the preset failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // The limits and extensions the menu shows are read again from the machine.
    if (Container* c = container(); c && c->phpEnvs) {
        const auto before = c->phpEnvs->currentInstall();
        auto loaded = co_await ActivePhpInstallation::load(c);
        if (!self)
            co_return;
        storeInstallation(std::move(loaded), before);
    }
    endBusy();
    updatePhpVersionInStatusBar();
}

void MainMenu::togglePreset(Preset preset)
{
    runDetached(applyPresetTask(std::move(preset)), "Applying the preset");
}

QCoro::Task<> MainMenu::revertPresetTask()
{
    const QPointer<MainMenu> self(this);
    if (const std::optional<Preset> rollback = PresetHelper::rollbackPreset())
        co_await applyPresetTask(*rollback);
    if (!self)
        co_return;
    PresetHelper::setRollbackPreset(std::nullopt);
    // Undone once: after a relaunch there is nothing left to revert.
    if (Container* c = container())
        PresetHelper::removeRevertFile(c);
    rebuild();
}

void MainMenu::rollbackPresetAction()
{
    const std::optional<Preset> rollback = PresetHelper::rollbackPreset();
    if (!rollback)
        return;
    const QPointer<MainMenu> self(this);
    const QString description = rollback->alertDescription();
    QTimer::singleShot(0, this, [self, description] {
        KwAlert()
            .withInformation(textOf("alert.revert_description.title"),
                             textOf("alert.revert_description.subtitle").arg(description), QString())
            .withPrimary(textOf("alert.revert_description.ok"),
                         [self](KwAlertVC& alert) {
                             alert.close(1);
                             if (self)
                                 runDetached(self->revertPresetTask(), "Reverting the preset");
                         })
            .withSecondary(textOf("alert.revert_description.cancel"))
            .show(KwAlertUrgency::bringToFront);
    });
}

void MainMenu::showPresetHelp()
{
    QTimer::singleShot(0, this, [] {
        KwAlert()
            .withInformation(textOf("preset_help_title"), textOf("preset_help_info"),
                             textOf("preset_help_desc"))
            .withPrimary(textOf("generic.ok"))
            .withTertiary(QString(),
                          [](KwAlertVC& alert) {
                              platform::openInBrowser(Constants::Urls::FrequentlyAskedQuestions());
                              alert.close(1);
                          })
            .show(KwAlertUrgency::bringToFront);
    });
}

// --- Fix my Valet ------------------------------------------------------------------------------

void MainMenu::fixMyValet()
{
    Container* c = container();
    if (!c || !c->phpEnvs)
        return;
    const std::optional<QString> alias = c->phpEnvs->brewPhpAlias();
    if (!alias)
        return;
    const std::optional<QString> previous = activeMajorMinor(c);
    const QPointer<MainMenu> self(this);
    if (!c->phpEnvs->availablePhpVersions().contains(*alias)) {
        QTimer::singleShot(0, this, [] {
            KwAlert()
                .withInformation(textOf("alert.php_formula_missing.title"),
                                 textOf("alert.php_formula_missing.info"), QString())
                .withPrimary(textOf("generic.ok"))
                .show(KwAlertUrgency::bringToFront);
        });
        return;
    }
    QTimer::singleShot(0, this, [self, previous, alias] {
        const bool go = KwAlert()
                            .withInformation(textOf("alert.fix_my_valet.title"),
                                             textOf("alert.fix_my_valet.info").arg(*alias), QString())
                            .withPrimary(textOf("alert.fix_my_valet.ok"))
                            .withSecondary(textOf("alert.fix_my_valet.cancel"))
                            .didSelectPrimary(KwAlertUrgency::bringToFront);
        if (!go) {
            Log::info(QStringLiteral("The user has chosen to abort Fix My Valet"));
            return;
        }
        if (self)
            runDetached(self->fixMyValetTask(previous, *alias), "Fix my Valet");
    });
}

QCoro::Task<> MainMenu::fixMyValetTask(std::optional<QString> previous, QString alias)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = ProgramState::shared().container;
    const QPointer<MainMenu> self(this);
    Container* c = container();
    // The repair switches PHP: it takes the switch lane and shows the busy state like a switch.
    beginBusy();
    co_await enterLane();
    if (!self)
        co_return;
    bool fixed = false;
    {
        LaneGuard lane{self, &MainMenu::leaveLane};
        updatePhpVersionInStatusBar();
        try {
            {
                // Named first: g++ 12 destroys a temporary inside co_await twice.
                Actions actionsStep(c);
                co_await actionsStep.fixMyValet();
            }
        } catch (const std::exception& e) {
            Log::err(QStringLiteral("Fix my Valet failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self)
            co_return;
        const auto before = c->phpEnvs->currentInstall();
        auto loaded = co_await ActivePhpInstallation::load(c);
        if (!self)
            co_return;
        storeInstallation(std::move(loaded), before);
        fixed = c->phpEnvs->validateSwitch(alias);
        endBusy();
        updatePhpVersionInStatusBar();
    }
    if (!fixed) {
        QTimer::singleShot(0, this, [alias] {
            KwAlert()
                .withInformation(textOf("alert.fix_my_valet_failed.title"),
                                 textOf("alert.fix_my_valet_failed.subtitle").arg(alias),
                                 textOf("alert.fix_my_valet_failed.desc"))
                .withPrimary(textOf("generic.ok"))
                .show(KwAlertUrgency::bringToFront);
        });
        co_return;
    }
    if (!previous || *previous == alias) {
        QTimer::singleShot(0, this, [] {
            KwAlert()
                .withInformation(textOf("alert.fix_my_valet_done.title"),
                                 textOf("alert.fix_my_valet_done.subtitle"),
                                 textOf("alert.fix_my_valet_done.desc"))
                .withPrimary(textOf("generic.ok"))
                .show(KwAlertUrgency::bringToFront);
        });
        co_return;
    }
    const QString back = *previous;
    QTimer::singleShot(0, this, [self, back] {
        if (!self || !self->container() || !self->container()->phpEnvs)
            return;
        const std::optional<QString> now = self->container()->phpEnvs->brewPhpAlias();
        if (!now)
            return;
        KwAlert()
            .withInformation(textOf("alert.fix_my_valet_done.title"),
                             textOf("alert.fix_my_valet_done.subtitle"),
                             textOf("alert.fix_my_valet_done.desc"))
            .withPrimary(textOf("alert.fix_my_valet_done.switch_back").arg(back),
                         [self, back](KwAlertVC& alert) {
                             alert.close(KwAlert::secondButton);
                             if (self)
                                 self->switchToPhpVersion(back);
                         })
            .withSecondary(textOf("alert.fix_my_valet_done.stay").arg(*now))
            .withTertiary(
                QString(),
                [](KwAlertVC&) { platform::openInBrowser(Constants::Urls::FrequentlyAskedQuestions()); })
            .show(KwAlertUrgency::bringToFront);
    });
}
