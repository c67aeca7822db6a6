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
std::shared_ptr<LaunchServices>& slot()
{
    static std::shared_ptr<LaunchServices> instance;
    return instance;
}
} // namespace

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

QCoro::Task<> LaunchServices::detectServices(Container*)
{
    co_await AutoDetectableServices::shared().detect();
}

QCoro::Task<> LaunchServices::determineBrewVersion(Container*)
{
    co_await Brew::shared().determineVersion();
}

QCoro::Task<> LaunchServices::checkRequiredTaps(Container*)
{
    co_await BrewDiagnostics::shared().checkRequiredTaps();
}

QCoro::Task<> LaunchServices::checkPhpSymlinks(Container*)
{
    co_await BrewDiagnostics::shared().checkPhpSymlinks();
}

void LaunchServices::logInstallationChannel(Container*)
{
    BrewDiagnostics::shared().logInstallationChannel();
}

void LaunchServices::validateValetVersion(Container* container)
{
    container->valet->validateVersion();
}

QCoro::Task<> LaunchServices::loadValetConfigurationAndSites(Container* container)
{
    Valet& valet = *container->valet;
    if (valet.isBusy)
        co_return;
    valet.isBusy = true;
    co_await valet.loadConfiguration();
    co_await valet.reloadSites();
    valet.isBusy = false;
}

QCoro::Task<> LaunchServices::checkPhpFpmIssues(Container*)
{
    co_await BrewDiagnostics::shared().checkPhpFpmIssues();
}

QCoro::Task<> LaunchServices::notifyAboutBrokenPhpFpm(Container* container)
{
    co_await container->valet->notifyAboutBrokenPhpFpm();
}

void LaunchServices::notifyAboutUnsupportedTld(Container* container)
{
    container->valet->notifyAboutUnsupportedTld();
}

QCoro::Task<int> LaunchServices::reloadServicesStatus(Container*)
{
    ServicesManager& manager = ServicesManager::shared();
    co_await manager.reloadServicesStatus();
    co_return int(ServicesManager::shared().services().size());
}

QCoro::Task<> LaunchServices::detectApplications(Container* container)
{
    App::shared().detectedApplications = co_await Application::detectApplications(container);
    DomainListVC::setDetectedApplications(App::shared().detectedApplications);
}

QCoro::Task<> LaunchServices::loadRollbackPreset(Container* container)
{
    if (container && container->filesystem && container->paths)
        co_await PresetHelper::loadRollbackPresetInBackground(container);
}

void LaunchServices::setSitesMenuVisible(bool visible)
{
    if (QAction* sites = AppMenu::sitesMenuItem())
        sites->setVisible(visible);
}

QCoro::Task<> LaunchServices::checkWarnings(Container* container)
{
    if (container->warningManager)
        co_await container->warningManager->checkEnvironment();
}

QCoro::Task<> LaunchServices::checkForLatestValetVersion(Container* container)
{
    co_await container->valet->checkForLatestVersion();
}
