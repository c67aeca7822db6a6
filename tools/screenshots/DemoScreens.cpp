// The demo machine after a user's actions, as the program runs them: the status menu after a
// switch to PHP 8.3, and the domain list after a link and a proxy.
#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "domains/DomainListWindowController.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/PhpFormulaPackage.h"
#include "homebrew/ServicesManager.h"
#include "menu/MainMenu.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/Valet.h"
#include "valet/ValetInteractor.h"

#include <QApplication>
#include <QCoroTask>
#include <QMenu>
#include <QTimer>
#include <cstdio>

namespace {

void announceDemoWindow(QWidget* window)
{
    // The window is the timer's context, so nothing is printed if it is destroyed within the 1200
    // ms. The flush matters when stdout is a pipe, where the line would otherwise stay in the
    // buffer while the program keeps running.
    QTimer::singleShot(1200, window, [window] {
        std::printf("WINDOW %llu\n", static_cast<unsigned long long>(window->winId()));
        std::fflush(stdout);
    });
}

// The demo machine loaded as far as the launch loads it.
QCoro::Task<> loadDemo()
{
    Container& c = *ProgramState::shared().container;
    c.bind(false, true);
    TestableConfigurationLoader::apply(TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine), c);
    // Each step is awaited to its end before the next begins, so a later step can build on what an
    // earlier one stored in the container.
    co_await BrewDiagnostics::of(&c).loadInstalledTaps();
    co_await loadPhpFormulaPackage(c.phpEnvs.get());
    co_await c.phpEnvs->reloadPhpVersions();
    co_await c.phpEnvs->determinePhpAlias();
    c.phpEnvs->setCurrentInstall(co_await ActivePhpInstallation::load(&c));
    co_await c.valet->updateVersionNumber();
    c.valet->evaluateFeatureSupport();
    co_await c.valet->loadConfiguration();
    co_await c.valet->reloadSites();
    co_await ServicesManager::of(&c).reloadServicesStatus();
}

QCoro::Task<> switchAndOpenMenu()
{
    co_await loadDemo();
    MainMenu& menu = MainMenu::shared();
    co_await menu.switchToPhpVersionAndWait(QStringLiteral("8.3"));
    // The status read by loadDemo() dates from before the switch, so it is read again.
    co_await ServicesManager::of(ProgramState::shared().container.get()).reloadServicesStatus();
    menu.statusItem();
    menu.setStatusItemEnabled(true);
    menu.rebuild();
    // The click waits 300 ms so that the event loop can take in the rebuilt menu. The window line
    // follows 1200 ms later, about 1500 ms after the rebuild; if there is no menu, nothing is
    // printed.
    QTimer::singleShot(300, &menu, [&menu] {
        menu.clickStatusItem();
        if (QMenu* shown = menu.richMenu())
            announceDemoWindow(shown);
    });
}

QCoro::Task<> linkProxyAndList()
{
    co_await loadDemo();
    Container* c = ProgramState::shared().container.get();
    ValetInteractor& valet = ValetInteractor::shared(c);
    co_await valet.link(QStringLiteral("/Users/user/Projects/new-app"), QStringLiteral("new-app"));
    co_await valet.proxy(QStringLiteral("api"), QStringLiteral("http://127.0.0.1:8000"), false);
    // The sites are reloaded after the link and the proxy and before the window opens, so both can
    // be in its first list.
    co_await c->valet->reloadSites();
    DomainListWindowController::show(true);
    announceDemoWindow(DomainListWindowController::current()->window());
}

} // namespace

int showMenuAfterSwitch(QApplication& app)
{
    // The coroutine starts running in this call and stops at its first unfinished wait; app.exec()
    // then carries it on.
    auto task = switchAndOpenMenu();
    return app.exec();
}

int showDomainsAfterLinkAndProxy(QApplication& app)
{
    auto task = linkProxyAndList();
    return app.exec();
}
