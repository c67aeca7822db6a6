#include "menu/StatusMenuController.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/process/Detached.h"
#include "homebrew/ServicesManager.h"
#include "menu/MainMenu.h"
#include "menu/MenuState.h"
#include "menu/StatusItem.h"
#include "menu/StatusMenuRenderer.h"
#include "valet/Valet.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

StatusMenuController::StatusMenuController(MainMenu& owner, StatusItem& item) : m_owner(owner), m_item(item)
{
}

void StatusMenuController::rebuild()
{
    m_modelStale = true;
    ++m_rebuildCount;
    scheduleRender();
    Q_EMIT m_owner.rebuilt();
}

const StatusMenuModel& StatusMenuController::model() const
{
    if (m_modelStale) {
        m_modelStale = false;
        m_model = StatusMenuModel::build(m_owner.container());
        ++m_buildCount;
    }
    return m_model;
}

void StatusMenuController::scheduleRender()
{
    if (m_renderScheduled)
        return;
    m_renderScheduled = true;
    QTimer::singleShot(0, &m_owner, [this] {
        m_renderScheduled = false;
        // An open menu stays under the user's pointer; it is made anew when it closes.
        if (!m_menuOpen)
            render();
    });
}

void StatusMenuController::render()
{
    QMenu* plain = m_item.plainMenu();
    QMenu* rich = m_item.richMenu();
    if (!plain)
        return;
    MainMenu& owner = m_owner;
    const auto run = [&owner](const StatusMenuItem& item) { owner.perform(item); };
    const StatusMenuModel& current = model();
    Container* c = m_owner.container();
    StatusMenuRenderer::renderPlain(plain, current, c, run);
    StatusMenuRenderer::renderRich(rich, current, c, run);
    const bool enabled = m_item.isEnabled();
    for (QMenu* menu : {plain, rich})
        for (QAction* action : menu->actions())
            if (!enabled && action->isEnabled())
                action->setEnabled(false);
    ++m_renderCount;
    Q_EMIT m_owner.rendered();
}

QSystemTrayIcon* StatusMenuController::statusItem()
{
    if (m_item.exists())
        return m_item.icon();
    return m_item.make([this] {
        for (QMenu* menu : {m_item.plainMenu(), m_item.richMenu()}) {
            QObject::connect(menu, &QMenu::aboutToShow, &m_owner, [this] { menuDidBeginTracking(); });
            QObject::connect(menu, &QMenu::aboutToHide, &m_owner, [this] { menuDidEndTracking(); });
        }
        render();
    });
}

void StatusMenuController::setStatusItemEnabled(bool enabled)
{
    if (m_item.setEnabled(enabled))
        render();
}

void StatusMenuController::menuDidBeginTracking()
{
    m_menuOpen = true;
    if (m_owner.pauseHotKey) {
        // Only a pause we made is ours to lift later.
        const bool wasPaused = m_owner.pauseHotKey(true);
        m_pausedHotKey = !wasPaused;
    }
    Container* c = m_owner.container();
    if (menustate::valetInstalled(c) && !shouldSkipServicesReload()) {
        m_lastInitiatedServicesReload.emplace();
        m_lastInitiatedServicesReload->start();
        detach(ServicesManager::of(c).reloadServicesStatus(), "Reloading the services");
    }
}

void StatusMenuController::menuDidEndTracking()
{
    m_menuOpen = false;
    if (m_owner.pauseHotKey && m_pausedHotKey) {
        m_pausedHotKey = false;
        m_owner.pauseHotKey(false);
    }
    // What changed while the menu was open is shown now, after the menu is gone.
    QTimer::singleShot(0, &m_owner, [this] {
        if (!m_menuOpen)
            render();
    });
}

bool StatusMenuController::shouldSkipServicesReload()
{
    if (!m_lastInitiatedServicesReload)
        return false;
    if (m_lastInitiatedServicesReload->elapsed() < 2000) {
        Log::perf(QStringLiteral("Skipping services reload on menu open, too recent."));
        return true;
    }
    return false;
}
