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
    m_renderNeeded = true;
    if (m_renderScheduled)
        return;
    m_renderScheduled = true;
    QTimer::singleShot(0, &m_owner, [this] {
        m_renderScheduled = false;
        // An open menu stays under the user's pointer; it is made anew when it closes.
        if (m_menuOpen || !m_renderNeeded)
            return;
        // Each menu in a turn of its own, so that input waits for one rendering at most.
        renderPlain();
        m_richPending = true;
        QTimer::singleShot(0, &m_owner, [this] { renderPendingRich(); });
    });
}

void StatusMenuController::render()
{
    if (!m_item.plainMenu())
        return;
    renderPlain();
    m_richPending = true;
    renderPendingRich();
}

void StatusMenuController::renderPlain()
{
    QMenu* plain = m_item.plainMenu();
    if (!plain)
        return;
    m_renderNeeded = false;
    Container* c = m_owner.container();
    StatusMenuRenderer::renderPlain(plain, model(), c, [this](const StatusMenuItem& item) { m_owner.perform(item); });
    disableUnlessEnabled(plain);
    followServices(c);
}

void StatusMenuController::renderPendingRich()
{
    if (!m_richPending)
        return;
    m_richPending = false;
    if (QMenu* rich = m_item.richMenu()) {
        StatusMenuRenderer::renderRich(rich, model(), m_owner.container(),
                                       [this](const StatusMenuItem& item) { m_owner.perform(item); });
        disableUnlessEnabled(rich);
    }
    ++m_renderCount;
    m_renderedEnabled = m_item.isEnabled();
    Q_EMIT m_owner.rendered();
    noteShown();
}

void StatusMenuController::disableUnlessEnabled(QMenu* menu)
{
    if (m_item.isEnabled())
        return;
    for (QAction* action : menu->actions())
        if (action->isEnabled())
            action->setEnabled(false);
}

void StatusMenuController::noteShown()
{
    if (m_notedShown || !m_renderedEnabled || !m_item.isEnabled())
        return;
    // A busy icon shows neither the version nor a picture of its own.
    if (m_item.iconText().isEmpty() && m_item.iconType().isEmpty())
        return;
    m_notedShown = true;
    Log::perf(QStringLiteral("The status menu is rendered and the icon drawn."));
}

void StatusMenuController::followServices(Container* c)
{
    // The plain menu's services rows are text: they follow the services in place, so that a
    // reload (one starts with every opening) needs no new rendering. The grid follows by itself.
    QMenu* plain = m_item.plainMenu();
    ServicesManager* manager = plain && plain->findChild<QAction*>(QStringLiteral("servicesLine"), Qt::FindDirectChildrenOnly)
                                   ? &ServicesManager::of(c)
                                   : nullptr;
    if (manager == m_followedServices)
        return;
    QObject::disconnect(m_servicesConnection);
    m_followedServices = manager;
    if (manager)
        m_servicesConnection = QObject::connect(manager, &ServicesManager::servicesChanged, &m_owner, [this, manager] {
            if (QMenu* menu = m_item.plainMenu())
                StatusMenuRenderer::refreshServicesRows(menu, *manager);
        });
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
        scheduleRender();
}

void StatusMenuController::menuDidBeginTracking()
{
    // A menu opened between the two renderings shows what the other one shows.
    renderPendingRich();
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
    // What changed while the menu was open is shown now, after the menu is gone; an unchanged
    // menu stays as it is.
    if (m_renderNeeded)
        scheduleRender();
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
