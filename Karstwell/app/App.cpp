/*
 * Gives the program one App object whose container, features, bundle identifier and configuration
 * watcher are references to slots owned elsewhere, so a write through App is seen by code that
 * reads those slots directly. Window names go to OpenWindows and the identity calls to
 * ProgramState; App keeps no copy of either. Two coroutines set up the file watchers from the
 * container current at the call, and both leave early when its files are in memory.
 */
#include "app/App.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/files/Paths.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/watch/ConfigWatchManager.h"
#include "php/watch/HomebrewWatchManager.h"
#include "php/installations/PhpEnvironments.h"
#include "php/watch/WatchSupport.h"
#include "menu/MainMenu.h"
#include "ui/OpenWindows.h"

#include <QUrl>

App::App()
    : container(ProgramState::shared().container),
      features(ProgramState::shared().features),
      bundleIdentifier(ProgramState::shared().bundleIdentifier),
      configWatchManager(ConfigWatchManager::active())
{
    OpenWindows::connectAlertsToActivationPolicy();
}

// Built on the first call and never deleted, so the references it hands out stay usable until the
// process ends.
App& App::shared()
{
    static App* instance = new App();
    return *instance;
}

namespace {

// The status menu, once made, works over the container it was given: it follows a swap.
void handToTheMenu(const std::shared_ptr<Container>& container)
{
    // The check comes first so that a swap made before the menu exists does not ask for one.
    if (MainMenu::exists())
        MainMenu::shared().useContainer(container);
}

} // namespace

// The exchange writes through App's reference into ProgramState's slot, and m_previous keeps the
// old container alive meanwhile. Nested guards must end in reverse order, or an outer one's
// container is put back too early.
App::ScopedContainer::ScopedContainer(std::shared_ptr<Container> replacement)
    : m_previous(std::exchange(App::shared().container, std::move(replacement)))
{
    handToTheMenu(App::shared().container);
}

App::ScopedContainer::~ScopedContainer()
{
    App::shared().container = std::move(m_previous);
    handToTheMenu(App::shared().container);
}

const QStringList& App::openWindows() const
{
    return OpenWindows::shared().names();
}

void App::registerWindow(const QString& name)
{
    OpenWindows::shared().registerWindow(name);
}

void App::removeWindow(const QString& name)
{
    OpenWindows::shared().removeWindow(name);
}

QCoro::Task<> App::handlePhpConfigWatcher(bool forceReload)
{
    auto services = container;
    if (!services || !services->filesystem || watching::isInMemory(*services->filesystem)) {
        // Nothing is wrong: the machine's files are in memory, where nothing else changes them.
        Log::info(QStringLiteral("ConfigWatchManager is disabled when using a testable filesystem."));
        co_return;
    }
    const std::shared_ptr<ActivePhpInstallation> install =
        services->phpEnvs ? services->phpEnvs->currentInstall() : nullptr;
    // An existing watcher stays in its slot, still on its last folder.
    if (!install || !install->version) {
        Log::info(QStringLiteral("It appears as if no PHP installation is currently active."));
        Log::info(QStringLiteral("The config watch manager is disabled until a PHP install is active."));
        co_return;
    }
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("%1/php/%2.%3")
                                             .arg(services->paths->etcPath())
                                             .arg(install->version->major)
                                             .arg(install->version->minor));
    if (configWatchManager) {
        // The same folder without forceReload changes nothing; another folder moves the existing
        // watcher, whatever forceReload says.
        if (configWatchManager->url() == url) {
            if (forceReload) {
                Log::perf(QStringLiteral("Reloading configuration watchers..."));
                configWatchManager->disableWatchers();
                configWatchManager->setupWatchers();
            }
        } else {
            configWatchManager->updateUrl(url);
        }
        co_return;
    }
    configWatchManager = std::make_shared<ConfigWatchManager>(url, services->filesystem, 750ms);
    configWatchManager->setupWatchers();
}

QCoro::Task<> App::handleHomebrewWatcher()
{
    // The container may be swapped while this waits; keep the one it started with.
    auto services = container;
    if (!services || !services->filesystem || watching::isInMemory(*services->filesystem)) {
        Log::info(QStringLiteral("HomebrewWatchManager is disabled when using a testable filesystem."));
        co_return;
    }
    // The slot is emptied before the wait, so readers meanwhile find null, not a watcher that is
    // stopping; the local pointer keeps the old one alive until it has stopped.
    if (auto previous = std::exchange(homebrewWatchManager, nullptr))
        co_await previous->stopWatching();
    auto manager = std::make_shared<HomebrewWatchManager>(QUrl::fromLocalFile(services->paths->binPath()),
                                                          services->filesystem, 5s);
    manager->startWatching();
    // Published only after startWatching returns: if that throws, the slot stays null.
    homebrewWatchManager = std::move(manager);
}

QString App::rawValue(FeatureFlag flag)
{
    return ProgramState::rawValue(flag);
}

QJsonValue App::toJson(FeatureFlag flag)
{
    return ProgramState::toJson(flag);
}

App::FeatureFlag App::featureFlagFromJson(const QJsonValue& value)
{
    return ProgramState::featureFlagFromJson(value);
}

QString App::uuid()
{
    return ProgramState::uuid();
}

QString App::shortVersion()
{
    return ProgramState::shortVersion();
}

QString App::bundleVersion()
{
    return ProgramState::bundleVersion();
}

QString App::systemVersion()
{
    return ProgramState::systemVersion();
}

QString App::identifier()
{
    return ProgramState::identifier();
}
