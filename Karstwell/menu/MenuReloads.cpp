/*
 * Reads the active PHP installation again and updates the menu with it. The background reload goes
 * through the switch lane with its follow-ups, while the foreground one awaits
 * refreshActiveInstallation() and then the services. A refresh asked for during a busy state is
 * remembered in a flag, which busyChanged() turns into a new refresh.
 */
#include "menu/MenuReloads.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/process/Detached.h"
#include "homebrew/ServicesManager.h"
#include "menu/MainMenu.h"
#include "menu/MenuState.h"
#include "menu/PhpSwitchLane.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/Valet.h"

#include <QPointer>
#include <QTimer>

namespace {

// The work handed to the lane only writes a log line; the reload itself comes from the behaviours
// passed along with it.
QCoro::Task<> logBackgroundReload()
{
    Log::perf(QStringLiteral("Reloading information about the PHP installation (in the background)..."));
    co_return;
}

} // namespace

MenuReloads::MenuReloads(MainMenu& owner) : m_owner(owner) {}

void MenuReloads::reloadInBackground()
{
    detach(backgroundReload(), "Reloading the menu");
}

QCoro::Task<> MenuReloads::backgroundReload()
{
    const QPointer<MainMenu> self(&m_owner);
    QList<MenuAsyncBehaviour> behaviours;
    behaviours << MenuAsyncBehaviour::setsBusyUI << MenuAsyncBehaviour::reloadsPhpInstallation
               << MenuAsyncBehaviour::broadcastServicesUpdate << MenuAsyncBehaviour::updatesMenuBarContents;
    auto reloading = m_owner.lane().runAsync(&logBackgroundReload, behaviours, nullptr, nullptr);
    co_await std::move(reloading);
    // The signal is emitted after the lane's work has ended, and only if the menu outlived it.
    if (self)
        Q_EMIT self->reloadedInBackground();
}

void MenuReloads::reloadInForeground()
{
    Log::perf(QStringLiteral("The menu will be reloaded..."));
    detach(foregroundReload(), "Reloading the menu");
}

QCoro::Task<> MenuReloads::foregroundReload()
{
    const QPointer<MainMenu> self(&m_owner);
    co_await refreshActiveInstallation();
    if (!self)
        co_return;
    m_owner.updatePhpVersionInStatusBar();
    Container* c = m_owner.container();
    if (menustate::valetInstalled(c))
        co_await ServicesManager::of(c).reloadServicesStatus();
    Log::perf(QStringLiteral("The menu has been reloaded!"));
}

QCoro::Task<> MenuReloads::refreshActiveInstallation()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    Container* c = keep.get();
    PhpEnvironments* envs = c ? c->phpEnvs.get() : nullptr;
    if (!envs) {
        m_owner.rebuild();
        co_return;
    }
    if (envs->isBusy()) {
        Log::perf(QStringLiteral("Skipping version refresh due to busy status!"));
        // Not dropped: it runs once the busy state ends.
        m_refreshWhenIdle = true;
        co_return;
    }
    const QUuid refresh = QUuid::createUuid();
    // Example: refresh A stores its ID, then B starts and overwrites it. When A's load returns,
    // the IDs differ and A's result is dropped, whichever load finishes first.
    m_activeInstallationRefreshID = refresh;
    const std::shared_ptr<ActivePhpInstallation> before = envs->currentInstall();
    const QPointer<MainMenu> self(&m_owner);
    std::shared_ptr<ActivePhpInstallation> loaded = co_await ActivePhpInstallation::load(c);
    // Only the latest refresh may apply its result, and never over a switch or another writer.
    if (!self || m_activeInstallationRefreshID != refresh || envs->isBusy() ||
        !m_owner.storeInstallation(std::move(loaded), before))
        co_return;
    m_owner.updatePhpVersionInStatusBar();
}

// Several refreshes put off during one busy state share a single flag, so they lead to one
// refresh.
void MenuReloads::busyChanged()
{
    Container* c = m_owner.container();
    if (!c || !c->phpEnvs || c->phpEnvs->isBusy() || !m_refreshWhenIdle)
        return;
    // Cleared before the refresh is queued: if that refresh meets a new busy state, it can set the
    // flag again without losing the request.
    m_refreshWhenIdle = false;
    QTimer::singleShot(0, &m_owner, [this] {
        detach(refreshActiveInstallation(), "Refreshing the installation");
    });
}
