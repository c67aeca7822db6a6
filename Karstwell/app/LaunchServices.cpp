/*
 * Gathers the steps of the program's start behind one replaceable object. Most methods pass the
 * given container to the Homebrew, Valet or menu code that does the work, and the coroutines
 * finish when that work has finished. Callers reach the object through shared(), and install() can
 * put another in its place.
 */
#include "app/LaunchServices.h"

#include "windows/WarningManager.h"

#include "app/App.h"
#include "core/Container.h"
#include "domains/DomainListVC.h"
#include "homebrew/AutoDetectableServices.h"
#include "homebrew/Brew.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/ServicesManager.h"
#include "ui/Application.h"
#include "menu/AppMenu.h"
#include "menu/PresetHelper.h"
#include "valet/Valet.h"

#include <QAction>


namespace {
// The one place that holds the instance; handing out a reference lets shared() fill it and
// install() replace it.
std::shared_ptr<LaunchServices>& slot()
{
    static std::shared_ptr<LaunchServices> instance;
    return instance;
}
} // namespace

// Creates the default object on first use, and again after install() was given null. The returned
// reference does not keep the object alive across a later install().
LaunchServices& LaunchServices::shared()
{
    auto& instance = slot();
    if (!instance)
        instance = std::make_shared<LaunchServices>();
    return *instance;
}

void LaunchServices::install(std::shared_ptr<LaunchServices> services)
{
    slot() = std::move(services);
}

QCoro::Task<> LaunchServices::detectServices(Container* container)
{
    co_await AutoDetectableServices::of(container).detect();
}

QCoro::Task<> LaunchServices::determineBrewVersion(Container* container)
{
    co_await Brew::of(container).determineVersion();
}

QCoro::Task<> LaunchServices::checkRequiredTaps(Container* container)
{
    co_await BrewDiagnostics::of(container).checkRequiredTaps();
}

QCoro::Task<> LaunchServices::checkPhpSymlinks(Container* container)
{
    co_await BrewDiagnostics::of(container).checkPhpSymlinks();
}

void LaunchServices::logInstallationChannel(Container* container)
{
    BrewDiagnostics::of(container).logInstallationChannel();
}

// The container and its Valet must both exist; neither is checked here.
void LaunchServices::validateValetVersion(Container* container)
{
    container->valet->validateVersion();
}

// Returns at once, without loading or waiting, when a load is already under way. The configuration
// is loaded to the end before the sites are reloaded.
QCoro::Task<> LaunchServices::loadValetConfigurationAndSites(Container* container)
{
    Valet& valet = *container->valet;
    if (valet.isBusy)
        co_return;
    // Set before the first suspension, so that a second call arriving during the load sees it.
    valet.isBusy = true;
    co_await valet.loadConfiguration();
    co_await valet.reloadSites();
    valet.isBusy = false;
}

QCoro::Task<> LaunchServices::checkPhpFpmIssues(Container* container)
{
    co_await BrewDiagnostics::of(container).checkPhpFpmIssues();
}

QCoro::Task<> LaunchServices::notifyAboutBrokenPhpFpm(Container* container)
{
    co_await container->valet->notifyAboutBrokenPhpFpm();
}

void LaunchServices::notifyAboutUnsupportedTld(Container* container)
{
    container->valet->notifyAboutUnsupportedTld();
}

// The count is taken only after the reload has finished, so it reflects the fresh list.
QCoro::Task<int> LaunchServices::reloadServicesStatus(Container* container)
{
    ServicesManager& manager = ServicesManager::of(container);
    co_await manager.reloadServicesStatus();
    co_return int(ServicesManager::of(container).services().size());
}

QCoro::Task<> LaunchServices::detectApplications(Container* container)
{
    // The result is kept in App first and then handed to the domain list, so both work from the
    // same detection.
    App::shared().detectedApplications = co_await Application::detectApplications(container);
    DomainListVC::setDetectedApplications(App::shared().detectedApplications);
}

QCoro::Task<> LaunchServices::loadRollbackPreset(Container* container)
{
    // Does nothing until the container has both its file system and its paths.
    if (container && container->filesystem && container->paths)
        co_await PresetHelper::loadRollbackPresetInBackground(container);
}

void LaunchServices::setSitesMenuVisible(bool visible)
{
    // The menu item may not exist, in which case the call has no effect.
    if (QAction* sites = AppMenu::sitesMenuItem())
        sites->setVisible(visible);
}

QCoro::Task<> LaunchServices::checkWarnings(Container* container)
{
    // The warning manager is optional; without one the step completes at once.
    if (container->warningManager)
        co_await container->warningManager->checkEnvironment();
}

// Needs a container with a Valet, which the caller must make sure of.
QCoro::Task<> LaunchServices::checkForLatestValetVersion(Container* container)
{
    co_await container->valet->checkForLatestVersion();
}
