#include "core/Container.h"

#include "core/ProgramState.h"
#include "core/settings/Preferences.h"
#include "domains/DomainListVC.h"
#include "domains/DomainListWindowController.h"
#include "domains/Favorites.h"
#include "homebrew/Actions.h"
#include "php/installations/PhpEnvironments.h"
#include "ui/RealPrivilegedCommandRunner.h"
#include "valet/Valet.h"
#include "valet/ValetFavorites.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetUpgrader.h"
#include "app/App.h"
#include "php/watch/HomebrewWatchManager.h"
#include "windows/WarningManager.h"
#include "windows/WindowSupport.h"

namespace {

// Valet's commands restart nginx and reveal the global Composer file through the Homebrew
// actions, and its domains read their favourite marks from the domain list's store, all of the
// run's current container.
void connectValet()
{
    ValetInteractor::setNginxRestart([](Container* container) -> QCoro::Task<> {
        Actions actions(container);
        co_await actions.restartNginx();
    });
    ValetUpgrader::setComposerFileRevealer([] {
        if (const auto container = ProgramState::shared().container) {
            Actions actions(container.get());
            actions.openGlobalComposerFolder();
        }
    });
    ValetFavorites::setLookup([] {
        const auto container = ProgramState::shared().container;
        return container && container->favorites ? container->favorites->items : QStringList();
    });
}

// The doctor rebuilds the menu only once start-up has finished, and the managers mute the
// program's Homebrew watcher and re-target its configuration watcher around their operations.
void connectWindows()
{
    DoctorHooks::shared().hasFinishedBooting = [] { return App::hasFinishedBooting; };
    // The doctor's fix for expired certificates is the domain list's own renewal, in its window.
    DoctorHooks::shared().renewExpiredCertificates = [](std::function<void()> afterRenewal) {
        DomainListWindowController::show(true);
        DomainListWindowController* controller = DomainListWindowController::current();
        if (!controller || !controller->list()) {
            if (afterRenewal)
                afterRenewal();
            return;
        }
        controller->list()->checkForCertificateRenewal([afterRenewal](const DomainListVC::RenewalOutcome&) {
            if (afterRenewal)
                afterRenewal();
        });
    };
    windows::homebrewWatcherSource() = []() -> std::shared_ptr<Suspendable> {
        return App::shared().homebrewWatchManager;
    };
    windows::configWatcherHandler() = [](bool forceReload) { return App::shared().handlePhpConfigWatcher(forceReload); };
}

} // namespace

// The program's composition root: core's own services first, then the real privileged runner
// and every subsystem, each given the container.
void Container::bind(bool coreOnly, bool trackCommands)
{
    bindCore(trackCommands);
    privilegedCommandRunner = std::make_shared<RealPrivilegedCommandRunner>(this);

    if (!coreOnly) {
        preferences = std::make_shared<Preferences>(this);
        valet = std::make_shared<Valet>(this);
        phpEnvs = std::make_shared<PhpEnvironments>(this);
        favorites = std::make_shared<Favorites>();
        warningManager = std::make_shared<WarningManager>(this, false);
        static const bool valetConnected = (connectValet(), true);
        Q_UNUSED(valetConnected);
        static const bool windowsConnected = (connectWindows(), true);
        Q_UNUSED(windowsConnected);
    }
    bound = true;
}
