#include "app/AppDelegate.h"

#include "KwAlert/KwAlert.h"
#include "app/App.h"
#include "app/CrashReporter.h"
#include "app/HotKey.h"
#include "app/update/AppUpdater.h"
#include "app/InterApp.h"
#include "app/LaunchServices.h"
#include "app/MenuAltKey.h"
#include "app/MenuKeyEquivalents.h"
#include "app/Startup.h"
#include "core/Container.h"
#include "valet/Valet.h"
#include "core/ProgramState.h"
#include "menu/AppMenu.h"
#include "core/files/FileSystemProtocol.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/settings/Preferences.h"
#include "core/process/Detached.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/settings/Stats.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "core/testing/TestableFileSystem.h"
#include "core/settings/UserDefaults.h"
#include "menu/MainMenu.h"
#include "menu/MenuHomebrewUi.h"
#include "ui/CommandHistoryWindow.h"
#include "menu/StatusItemImage.h"
#include "php/installations/PhpEnvironments.h"

#include <QApplication>
#include "homebrew/ServicesManager.h"
#include "domains/DomainListVC.h"
#include "domains/DomainListWindowController.h"
#include "onboarding/settings/PreferencesWindowController.h"
#include "onboarding/settings/SettingsTabs.h"
#include "ui/LocalNotification.h"
#include "ui/ProgressPanel.h"
#include "ui/WindowCoordinator.h"
#include "onboarding/wizard/OnboardingWizardWindowController.h"
#include "platform/Notifications.h"
#include "platform/Platform.h"
#include "valet/ComposerWindow.h"
#include "windows/doctor/PhpDoctorWindowController.h"
#include "windows/extensions/PhpExtensionManagerWindowController.h"
#include "windows/limits/PhpConfigManagerWindowController.h"
#include "windows/versions/PhpVersionManagerWindowController.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

QCoro::Task<> warmUpPath(const Container* machine, std::shared_ptr<ShellProtocol> shell)
{
    try {
        // Named before the wait: g++ 12 mishandles a capturing lambda inside co_await.
        auto work = [shell] { return shell->PATH(); };
        co_await runMachineWork(machine, std::move(work));
    } catch (...) {
        Log::warn(QStringLiteral("The login shell's PATH could not be resolved."));
    }
}

QCoro::Task<> bootDetached(std::shared_ptr<Container> container)
{
    try {
        co_await Startup::boot(std::move(container));
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("The start-up sequence failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::err(QStringLiteral("The start-up sequence failed."));
    }
}

} // namespace

AppDelegate::AppDelegate(const QStringList& arguments)
{
    Log& logger = Log::shared();
    const QString rule = QStringLiteral("==================================");
    logger.line(rule);
    logger.line(QStringLiteral("KARSTWELL by Orlundt"));
    logger.line(QStringLiteral("Version ") + App::version());
    logger.line(rule);

    CrashReporter::enable();

    App& state = App::shared();
    Container& container = *state.container;
    container.bind(false, true);

    // A named test configuration replaces the machine; without one, a computer that has no
    // Homebrew gets the demonstration machine, so that the program can be seen working.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    switch (TestableConfigurationLoader::loadForLaunch(container, arguments, environment)) {
    case TestableConfigurationLoader::Outcome::applied:
        m_machine = Machine::testConfiguration;
        break;
    case TestableConfigurationLoader::Outcome::failed:
        break;
    case TestableConfigurationLoader::Outcome::none:
        if (!QFileInfo::exists(container.paths->brew())) {
            try {
                // Its answers are decoded as the program asks for them: most are for what a user
                // may do later.
                TestableConfigurationLoader::load(TestableConfigurationLoader::demoMachine,
                                                  TestableConfigurationLoader::Answers::deferred, container);
                m_machine = Machine::demo;
                Log::shared().line(QStringLiteral("No Homebrew installation was found; running on the demonstration "
                                                  "machine (a Mac with the architecture %1 and the shell %2; nothing "
                                                  "on this computer is changed).")
                                       .arg(container.systemContext.architecture,
                                            container.systemContext.shell.resolved));
            } catch (const std::exception& e) {
                Log::err(QStringLiteral("The demonstration machine could not be loaded: ") + QString::fromUtf8(e.what()));
            }
        }
        break;
    }

    // A machine description is read into a large passing tree: its pages go back at once.
    if (m_machine != Machine::real)
        platform::returnFreedMemory();

    handleLaunchArguments(arguments);

    warmUpPath(&container, container.shell);

    if (container.filesystem->fileExists(QStringLiteral("~/.config/karstwell/verbose"))) {
        logger.setVerbosity(Log::Verbosity::cli);
        logger.prepareLogFile();
        Log::info(QStringLiteral("Extra CLI mode is on (`~/.config/karstwell/verbose` exists)."));
    }

    // The platform the program really runs on, whatever machine it manages.
    Log::info(QStringLiteral("Using ") + App::name() + QLatin1Char(' ') + App::version() + QStringLiteral(" on ") +
              QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ') +
              QSysInfo::kernelVersion() + QStringLiteral(")."));

    connectPhpEnvironments(container);
    connectSettings();
    connectProgram(container);
}

namespace {
// The Composer update's progress window: the interface kit's terminal progress panel.
class TerminalComposerProgress : public ComposerProgressWindow
{
public:
    TerminalComposerProgress(const QString& title, const QString& description)
        : m_controller(TerminalProgressWindowController::display(title, description))
    {
    }
    // Once kept open for the user, the panel is no longer this object's to write to.
    void addToConsole(const QString& text) override
    {
        if (m_controller)
            m_controller->addToConsole(text);
    }
    void setInfo(bool isInfo) override
    {
        if (m_controller)
            m_controller->model()->setIsInfo(isInfo);
    }
    void setTitle(const QString& title) override
    {
        if (m_controller)
            m_controller->model()->setTitle(title);
    }
    void setDescriptionText(const QString& description) override
    {
        if (m_controller)
            m_controller->model()->setDescriptionText(description);
    }
    void close() override
    {
        if (m_controller)
            m_controller->close();
    }
    void keepOpenUntilClosed() override { TerminalProgressWindowController::keepUntilClosed(std::move(m_controller)); }
    TerminalProgressWindowController* controller() const { return m_controller.get(); }

private:
    std::unique_ptr<TerminalProgressWindowController> m_controller;
};
} // namespace

void AppDelegate::connectProgram(Container& container)
{
    // A newer Valet changes what the status menu offers.
    if (container.valet) {
        QObject::connect(container.valet.get(), &Valet::menuRebuildRequested, qApp,
                         [] { MainMenu::shared().rebuild(); });
        container.valet->useFakeScannerInMarketingMode();
    }
    // The Composer update shows its output in the terminal progress panel and announces success.
    ComposerWindow::setWindowFactory([](const QString& title, const QString& description) {
        return std::shared_ptr<ComposerProgressWindow>(std::make_shared<TerminalComposerProgress>(title, description));
    });
    ComposerWindow::setNotifier([](const QString& title, const QString& body, PreferenceName preference) {
        LocalNotification::send(title, body, preference);
    });
    // Without a notification service, notifications appear as the tray icon's messages.
    platform::setTrayMessageFallback([](const QString& title, const QString& body) {
        QMetaObject::invokeMethod(qApp, [title, body] {
            MainMenu& menu = MainMenu::shared();
            if (menu.hasStatusItem())
                menu.statusItem()->showMessage(title, body);
        });
    });
    // Key equivalents shown in menus work while the menu is open, those on Alt too.
    MenuKeyEquivalents::install();
    MenuAltKey::install();
}

void AppDelegate::connectSettings()
{
    // The Sites menu's last entry carries the selected domain's own menu, as its context menu.
    DomainListWindowController::contextMenuObserver = [](QMenu* menu, const QString& title) {
        AppMenu::showDomainActions(menu, title);
    };
    // What a settings change asks of the status menu.
    SettingsActions::refreshIcon = [] { MainMenu::shared().refreshIcon(); };
    SettingsActions::rebuildMenu = [] { MainMenu::shared().rebuild(); };
    SettingsActions::reloadServicesAndMenu = [] {
        []() -> QCoro::Task<> {
            try {
                co_await ServicesManager::of(App::shared().container.get()).reloadServicesStatus();
            } catch (const std::exception& e) {
                Log::warn(QStringLiteral("Reloading the services failed: ") + QString::fromUtf8(e.what()));
            }
            MainMenu::shared().rebuild();
        }();
    };
    // The windows of the layers above onboarding that a language change reopens.
    WindowCoordinator& windows = WindowCoordinator::shared();
    PreferencesWindowController::addRestorable({QStringLiteral("DomainList"), [] { DomainListWindowController::show(true); },
                                                [&windows] { return windows.window<DomainListWindowController>(); }});
    PreferencesWindowController::addRestorable({QStringLiteral("ConfigManager"), [] { PhpConfigManagerWindowController::show(); },
                                                [&windows] { return windows.window<PhpConfigManagerWindowController>(); }});
    PreferencesWindowController::addRestorable({QStringLiteral("Warnings"), [] { PhpDoctorWindowController::show(); },
                                                [&windows] { return windows.window<PhpDoctorWindowController>(); }});
    PreferencesWindowController::addRestorable(
        {QStringLiteral("PhpVersionManager"), [] { PhpVersionManagerWindowController::show(); },
         [&windows] { return windows.window<PhpVersionManagerWindowController>(); }});
    PreferencesWindowController::addRestorable(
        {QStringLiteral("PhpExtensionManager"), [] { PhpExtensionManagerWindowController::show(); },
         [&windows] { return windows.window<PhpExtensionManagerWindowController>(); }});
}

namespace {
// The menu's check: its alerts appear also when Karstwell is up to date or the check failed.
QCoro::Task<> checkForUpdatesInteractively()
{
    auto updater = std::make_shared<AppUpdater>();
    co_await updater->checkForUpdates(true);
}

QCoro::Task<> reloadValetAfterOnboarding()
{
    Startup startup(App::shared().container);
    co_await startup.reloadValetAfterOnboarding();
}
} // namespace

void AppDelegate::connectPhpEnvironments(Container& container)
{
    // Each change gets two separate refreshes, later on the main thread: the icon and the menu.
    QObject::connect(container.phpEnvs.get(), &PhpEnvironments::busyChanged, qApp, [] {
        QTimer::singleShot(0, qApp, [] { MainMenu::shared().refreshIcon(); });
        QTimer::singleShot(0, qApp, [] { MainMenu::shared().rebuild(); });
    });
    // The extension manager connects to installationChanged itself once its window exists.

    // The Homebrew work reaches the status menu and the file manager through the menu's answers.
    HomebrewUi::install(std::make_shared<MenuHomebrewUi>());

    // What the status menu asks of the program above it.
    MainMenu& menu = MainMenu::shared();
    menu.handlePhpConfigWatcher = [] { return App::shared().handlePhpConfigWatcher(false); };
    menu.notifyAboutBrokenPhpFpm = [] { return LaunchServices::shared().notifyAboutBrokenPhpFpm(App::shared().container.get()); };
    menu.reloadValetAfterOnboarding = [] { return reloadValetAfterOnboarding(); };
    menu.checkForUpdatesHandler = [] { detach(checkForUpdatesInteractively(), "Checking for updates"); };
    menu.pauseHotKey = [](bool pause) {
        const std::shared_ptr<HotKey> hotKey = App::shared().shortcutHotkey;
        if (!hotKey)
            return true; // nothing to resume later
        const bool wasPaused = hotKey->isPaused();
        hotKey->setPaused(pause);
        if (pause && !wasPaused)
            hotKey->unregisterKey();
        else if (!pause && wasPaused)
            hotKey->registerKey();
        return wasPaused;
    };
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::handleLaunchArguments(const QStringList& arguments)
{
    Log& logger = Log::shared();
    if (arguments.contains(QStringLiteral("--v"))) {
        logger.setVerbosity(Log::Verbosity::performance);
        logger.prepareLogFile();
        Log::info(QStringLiteral("Extra verbose mode has been activated."));
    }
    if (arguments.contains(QStringLiteral("--cli"))) {
        logger.setVerbosity(Log::Verbosity::cli);
        logger.prepareLogFile();
        Log::info(QStringLiteral("Extra CLI mode has been activated via --cli flag."));
    }
    if (arguments.contains(QStringLiteral("--ch"))) {
        Log::info(QStringLiteral("Displaying command history window (`--ch` flag)."));
        if (showCommandHistory)
            showCommandHistory();
        else
            CommandHistoryWindowController::show();
    }
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (Stats::integer(QStringLiteral("times_launched")) > 0)
        requestNotificationPermission();
    MainMenu& menu = MainMenu::shared();
    menu.statusItem()->setIcon(StatusItemImage::programIcon());
    bootDetached(App::shared().container);
}

void AppDelegate::requestNotificationPermission()
{
    const std::shared_ptr<Container> container = App::shared().container;
    if (!container || dynamic_cast<TestableFileSystem*>(container->filesystem.get()))
        return;
    // Desktop notifications need no permission; without a notification service the tray's
    // messages stand in.
    if (!QSystemTrayIcon::supportsMessages())
        Log::warn(QStringLiteral("Karstwell does not have permission to show notifications."));
}

void AppDelegate::deferOrHandle(const QList<QUrl>& urls)
{
    Log::info(QStringLiteral("App has not finished booting, deferring karstwell:// command..."));
    App::shared().deferredURL = urls.isEmpty() ? std::nullopt : std::optional<QUrl>(urls.first());
}

namespace {
// Kept beside the answer, in the user's settings, on every machine.
const QString didPromptKey = QStringLiteral("did_prompt_for_integrations");
} // namespace

bool AppDelegate::didPromptForIntegrations()
{
    return UserDefaults::standard()->boolForKey(didPromptKey);
}

void AppDelegate::setDidPromptForIntegrations()
{
    auto defaults = UserDefaults::standard();
    defaults->set(didPromptKey, true);
    defaults->sync();
}

void AppDelegate::handleInterApp(const QList<QUrl>& urls)
{
    const std::shared_ptr<Container> container = App::shared().container;
    if (!container || !container->preferences)
        return;
    const QString command = urls.isEmpty() ? QString() : InterApp::commandOf(urls.first());
    if (!container->preferences->isEnabled(PreferenceName::allowProtocolForIntegrations)) {
        if (didPromptForIntegrations()) {
            Log::info(QStringLiteral("Acting on commands via karstwell:// has been disabled."));
            return;
        }
        Log::info(QStringLiteral("Acting on commands via karstwell:// has been disabled. Prompting user..."));
        if (!promptForIntegrations(command))
            return;
    }
    if (urls.isEmpty())
        return;
    InterApp::dispatch(command, InterApp::actions());
}

bool AppDelegate::promptForIntegrations(const QString& command)
{
    // Asked once: the flag is set before the question, beside the answer.
    setDidPromptForIntegrations();
    QString subtitle = localized(QStringLiteral("alert.enable_integrations.subtitle"));
    if (!command.isEmpty())
        subtitle += QStringLiteral("\n\n") + QStringLiteral("karstwell://") + command;
    const bool accepted =
        KwAlert()
            .withInformation(localized(QStringLiteral("alert.enable_integrations.title")), subtitle,
                             localized(QStringLiteral("alert.enable_integrations.desc")))
            .withPrimary(localized(QStringLiteral("alert.enable_integrations.ok")))
            .withSecondary(localized(QStringLiteral("alert.enable_integrations.cancel")))
            .didSelectPrimary(KwAlertUrgency::bringToFront);
    if (accepted) {
        const std::shared_ptr<Container> container = App::shared().container;
        if (container && container->preferences)
            container->preferences->set(PreferenceName::allowProtocolForIntegrations, true, true);
    }
    return accepted;
}

void AppDelegate::handleInstanceMessage(const QByteArray& message)
{
    if (QString::fromUtf8(message).trimmed().isEmpty())
        return;
    const std::optional<QUrl> url = InterApp::urlOfMessage(message);
    if (!url) {
        Log::warn(QStringLiteral("A message that is not one karstwell:// URL was ignored."));
        return;
    }
    // The message is taken and the sender's connection is closed before anything is asked: the
    // prompt may wait for the user long after the other start has gone.
    const QUrl received = *url;
    QTimer::singleShot(0, qApp, [received] {
        if (App::hasFinishedBooting)
            handleInterApp({received});
        else
            deferOrHandle({received});
    });
}

void AppDelegate::addSiteLinkPressed()
{
    DomainListWindowController::show(false);
    if (DomainListWindowController* controller = DomainListWindowController::current())
        controller->showSelectDomainTypeSheet();
}

void AppDelegate::reloadDomainListPressed()
{
    detach(reloadDomainList(), "Reloading the domain list");
}

QCoro::Task<> AppDelegate::reloadDomainList()
{
    if (DomainListWindowController* controller = DomainListWindowController::current()) {
        if (controller->list()) {
            co_await controller->list()->reloadDomainsAsync();
            co_return;
        }
    }
    const auto container = ProgramState::shared().container;
    if (!container || !container->valet || container->valet->isBusy)
        co_return;
    // Valet's busy mark goes however the reload ends.
    struct BusyMark
    {
        Valet& valet;
        explicit BusyMark(Valet& v) : valet(v) { valet.isBusy = true; }
        ~BusyMark() { valet.isBusy = false; }
    } busy(*container->valet);
    co_await container->valet->loadConfiguration();
    co_await container->valet->reloadSites();
}

void AppDelegate::focusSearchField()
{
    DomainListWindowController::show(false);
    if (DomainListWindowController* controller = DomainListWindowController::current())
        if (QLineEdit* search = controller->searchField())
            search->setFocus(Qt::ShortcutFocusReason);
}
