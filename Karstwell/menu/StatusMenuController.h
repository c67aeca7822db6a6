#pragma once

#include "menu/StatusMenuModel.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <optional>

class Container;
class MainMenu;
class ServicesManager;
class QMenu;
class QSystemTrayIcon;
class StatusItem;

// The status menu itself: the model built from the state when it is out of date, its rendering
// into the status item's menus (the plain one, then the rich one in the next turn of the event
// loop; only when something changed),
// and what happens when the menu opens and closes.
class StatusMenuController
{
public:
    StatusMenuController(MainMenu& owner, StatusItem& item);

    // Marks the model out of date and schedules a render.
    void rebuild();
    const StatusMenuModel& model() const;
    int rebuildCount() const { return m_rebuildCount; }
    int buildCount() const { return m_buildCount; }
    int renderCount() const { return m_renderCount; }

    // The status item, made with its menus on first use and rendered before it shows.
    QSystemTrayIcon* statusItem();
    void setStatusItemEnabled(bool enabled);

    // The tray's menu opened and closed: pauses the hot key meanwhile and reloads the services
    // at most once every 2 seconds.
    void menuDidBeginTracking();
    void menuDidEndTracking();

    // Says once in the log (performance level) when the user first meets the program: the
    // enabled menu rendered and the icon drawn with the version (or the chosen picture). The
    // start-up benchmark times the start to this line.
    void noteShown();

private:
    // Both menus now (the status item's first showing).
    void render();
    void scheduleRender();
    void renderPlain();
    void renderPendingRich();
    void disableUnlessEnabled(QMenu* menu);
    void followServices(Container* container);
    bool shouldSkipServicesReload();

    MainMenu& m_owner;
    StatusItem& m_item;
    mutable StatusMenuModel m_model;
    mutable bool m_modelStale = false;
    mutable int m_buildCount = 0;
    int m_rebuildCount = 0;
    int m_renderCount = 0;
    bool m_renderScheduled = false;
    // A rebuild asked for rows the menus do not show yet.
    bool m_renderNeeded = false;
    QPointer<ServicesManager> m_followedServices;
    QMetaObject::Connection m_servicesConnection;
    // The plain menu was rendered in this turn; the rich one follows in the next.
    bool m_richPending = false;
    bool m_menuOpen = false;
    bool m_renderedEnabled = false;
    bool m_notedShown = false;
    bool m_pausedHotKey = false;
    std::optional<QElapsedTimer> m_lastInitiatedServicesReload;
};
