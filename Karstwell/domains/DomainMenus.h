#pragma once

#include <QList>
#include <memory>

class Application;
class DomainListVC;
class QMenu;
class QWidget;
class ValetProxy;
class ValetSite;

// The domain list's context menus: a site's (apps, isolation, extensions, actions) and a
// proxy's. Each item sends one of the list's actions. Main thread.
class DomainMenus
{
public:
    explicit DomainMenus(DomainListVC& list) : m_list(list) {}
    DomainMenus(const DomainMenus&) = delete;
    DomainMenus& operator=(const DomainMenus&) = delete;

    QMenu* makeSiteMenu(const std::shared_ptr<ValetSite>& site);
    QMenu* makeProxyMenu(const std::shared_ptr<ValetProxy>& proxy);
    // The same rows in a menu that is there already (and empty).
    void fillSiteMenu(QMenu* menu, const std::shared_ptr<ValetSite>& site);
    void fillProxyMenu(QMenu* menu, const std::shared_ptr<ValetProxy>& proxy);
    QMenu* makeIsolationMenu(const std::shared_ptr<ValetSite>& site, QWidget* parent);
    // The applications detected at start-up, offered in the site menu.
    static void setDetectedApplications(QList<std::shared_ptr<Application>> applications);

private:
    DomainListVC& m_list;
};
