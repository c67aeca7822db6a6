/*
 * Fills the right-click menus for a site or a proxy, and each enabled row that does something
 * calls back into the DomainListVC the menus were made for. Rows are appended first, with a
 * localized text and an object name, and a closing pass then chooses icons by those names, so a
 * renamed row can lose its icon. The isolation, extension and application rows carry what they act
 * on in their handlers; the other rows pass nothing and leave the target to the list. The detected
 * applications are one static list shared by all menus and read at the moment a site menu is
 * filled.
 */
#include "domains/DomainMenus.h"

#include "core/Container.h"
#include "core/settings/Localization.h"
#include "domains/DomainListVC.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "ui/Application.h"
#include "ui/PayloadMenuItems.h"
#include "ui/controls/SymbolImage.h"
#include "valet/Valet.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMenu>

namespace {

// The list is a local static, so it is built on first use and can be set or read without regard to
// start-up order. The reference lets the setter replace the contents in place.
QList<std::shared_ptr<Application>>& detectedApplications()
{
    static QList<std::shared_ptr<Application>> applications;
    return applications;
}

// The menu is the connection's context object, so the handler goes away with the menu. The action
// is returned so that a caller can still change its text, as the terminal row does to put in a
// version number.
QAction* menuAction(QMenu* menu, const QString& key, const QString& name, std::function<void()> handler,
                   const QString& shortcut = {})
{
    QAction* action = menu->addAction(localized(key));
    action->setObjectName(name);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    QObject::connect(action, &QAction::triggered, menu, [handler] { handler(); });
    return action;
}

// A section is an action too and turns up in the menu's actions; the "header:" prefix keeps its
// name from matching a row name in addImages.
void addHeader(QMenu* menu, const QString& key)
{
    menu->addSection(localized(key))->setObjectName(QStringLiteral("header:") + key);
}

// The rows' images, by the action they send (the proxy menu's first row has none).
void addImages(QMenu* menu, bool site)
{
    // A name that is missing here yields an empty symbol, and the row then stays without an icon
    // unless a case below sets one.
    static const QHash<QString, QString> symbols{
        {QStringLiteral("openInFinder"), QStringLiteral("folder")},
        {QStringLiteral("openInTerminal"), QStringLiteral("apple.terminal.fill")},
        {QStringLiteral("openInBrowser"), QStringLiteral("globe")},
        {QStringLiteral("copyDomain"), QStringLiteral("document.on.document")},
        {QStringLiteral("unlinkSite"), QStringLiteral("trash")},
        {QStringLiteral("removeProxy"), QStringLiteral("trash")},
    };
    // Only the menu's own rows are visited. Rows inside the isolation and extensions submenus
    // belong to those menus and get no icon here.
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        QString symbol = symbols.value(name);
        // The two toggles keep one name in both states, so the state is read back from the visible
        // text. A favorited site shows the "domain_list.unfavorite" text and gets star.slash; any
        // other text gets star.fill. The fill methods must therefore take their texts from these
        // same keys.
        if (name == QLatin1String("toggleFavorite"))
            symbol = action->text() == localized(QStringLiteral("domain_list.unfavorite")) ? QStringLiteral("star.slash")
                                                                                          : QStringLiteral("star.fill");
        else if (name == QLatin1String("toggleSecure"))
            symbol = action->text() == localized(QStringLiteral("domain_list.unsecure")) ? QStringLiteral("lock.slash")
                                                                                         : QStringLiteral("lock");
        else if (name == QLatin1String("openInBrowser") && !site)
            symbol.clear();
        // Application rows are told apart by type, because their names end in the application's
        // name and can't be listed in the table above.
        if (auto* item = qobject_cast<ApplicationMenuItem*>(action)) {
            // The application's own icon where it has one on disk, looked up once per run.
            static QHash<QString, QIcon> ownIcons;
            QIcon own;
            if (item->app && item->app->path) {
                // The cache is keyed by path and also keeps a null icon, so a failed lookup isn't
                // repeated; such a row shows the arrow symbol instead.
                auto found = ownIcons.find(*item->app->path);
                if (found == ownIcons.end())
                    found = ownIcons.insert(*item->app->path, QFileIconProvider().icon(QFileInfo(*item->app->path)));
                own = *found;
            }
            action->setIcon(own.isNull() ? SymbolImage::icon(QStringLiteral("arrow.up.right")) : own);
            continue;
        }
        if (!symbol.isEmpty())
            action->setIcon(SymbolImage::icon(symbol));
    }
}

} // namespace

// Replaces the whole list. Menus that are already filled keep their rows, since each row holds its
// own shared pointer to its application.
void DomainMenus::setDetectedApplications(QList<std::shared_ptr<Application>> applications)
{
    detectedApplications() = std::move(applications);
}

// The menu is a child of the list, so it is destroyed with the list at the latest; a caller that
// makes one per click can delete it sooner.
QMenu* DomainMenus::makeSiteMenu(const std::shared_ptr<ValetSite>& site)
{
    auto* menu = new QMenu(&m_list);
    fillSiteMenu(menu, site);
    return menu;
}

QMenu* DomainMenus::makeProxyMenu(const std::shared_ptr<ValetProxy>& proxy)
{
    auto* menu = new QMenu(&m_list);
    fillProxyMenu(menu, proxy);
    return menu;
}

// The site must not be null and is read only while the menu is being filled. Texts, check marks
// and the choice of rows are a snapshot, so a menu kept across a change of the site has to be
// filled afresh.
void DomainMenus::fillSiteMenu(QMenu* menu, const std::shared_ptr<ValetSite>& site)
{
    DomainListVC* list = &m_list;
    const Container* container = m_list.container;
    menu->setObjectName(QStringLiteral("siteMenu"));
    addHeader(menu, QStringLiteral("domain_list.system_apps"));
    menuAction(menu, QStringLiteral("domain_list.open_in_finder"), QStringLiteral("openInFinder"), [list] { list->openInFinder(); }, QStringLiteral("F"));
    menuAction(menu, QStringLiteral("domain_list.open_in_terminal"), QStringLiteral("openInTerminal"), [list] { list->openInTerminal(); }, QStringLiteral("T"));
    menuAction(menu, QStringLiteral("domain_list.open_in_browser"), QStringLiteral("openInBrowser"), [list] { list->openInBrowser(); }, QStringLiteral("B"));
    menu->addSeparator();
    if (!detectedApplications().isEmpty()) {
        addHeader(menu, QStringLiteral("domain_list.detected_apps"));
        for (const auto& app : detectedApplications()) {
            // Browsers get no row of their own; the only browser entry is the general one above.
            if (app->type == Application::AppType::browser)
                continue;
            auto* item = new ApplicationMenuItem(localized(QStringLiteral("domain_list.open_in")).arg(app->name),
                                                 "openWithApp", {}, menu);
            // addImages reads this pointer to find the application's own icon, so it has to be set
            // before that pass runs.
            item->app = app;
            item->setObjectName(QStringLiteral("openWithApp:") + app->name);
            QObject::connect(item, &QAction::triggered, list, [list, app] { list->openWithApp(app); });
            menu->addAction(item);
        }
        menu->addSeparator();
    }
    addHeader(menu, QStringLiteral("domain_list.site_isolation"));
    // This asks for the isolatedSites feature itself, while makeIsolationMenu only asks that there
    // be some feature. Without a valet object the disabled row is shown.
    const bool canIsolate = container->valet && container->valet->features.contains(Valet::FeatureFlag::isolatedSites);
    if (canIsolate) {
        QMenu* isolation = makeIsolationMenu(site, menu);
        isolation->setTitle(localized(QStringLiteral("domain_list.isolate")));
        // The name "isolate" goes on the action that opens the submenu; the submenu itself keeps
        // the name "isolationMenu".
        menu->addMenu(isolation)->setObjectName(QStringLiteral("isolate"));
        // Needs both an isolated version and an installation for it. The text is set a second time
        // because the localized string has a place for the version, which menuAction doesn't fill.
        if (site->isolatedVersion && site->hasIsolatedPhpInstallation())
            menuAction(menu, QStringLiteral("domain_list.use_in_terminal"), QStringLiteral("useInTerminal"), [list] { list->useInTerminal(); })
                ->setText(localized(QStringLiteral("domain_list.use_in_terminal")).arg(*site->isolatedVersion));
    } else {
        QAction* unavailable = menu->addAction(localized(QStringLiteral("domain_list.isolation_unavailable")));
        unavailable->setObjectName(QStringLiteral("isolationUnavailable"));
        unavailable->setEnabled(false);
    }
    menu->addSeparator();

    // The extensions of the PHP that serves the site.
    QList<std::shared_ptr<PhpExtension>> extensions;
    // Tells a PHP without extensions from no PHP found: the first still gets the submenu with its
    // "applies to" row, the second gets no section at all.
    bool hasSource = false;
    // An isolated site never falls back to the global PHP. If it is isolated to 8.1 and 8.1 isn't
    // among the cached installations, the section is left out even when another PHP is linked.
    if (site->isolatedVersion) {
        if (container->phpEnvs) {
            if (const auto installation = container->phpEnvs->cachedPhpInstallations().value(*site->isolatedVersion)) {
                hasSource = true;
                extensions = installation->extensions();
            }
        }
    } else if (container->phpEnvs && container->phpEnvs->currentInstall()) {
        hasSource = true;
        extensions = container->phpEnvs->currentInstall()->extensions();
    }
    const QString serving = site->servingPhpVersion();
    if (hasSource && serving != QLatin1String("???")) {
        addHeader(menu, QStringLiteral("mi_detected_extensions"));
        auto* submenu = new QMenu(localized(QStringLiteral("domain_list.extensions")), menu);
        submenu->addAction(localized(QStringLiteral("domain_list.applies_to")).arg(serving))->setEnabled(false);
        for (const auto& extension : extensions) {
            auto* item = new ExtensionMenuItem(extension->name + QStringLiteral(" (") + extension->fileNameOnly() + QLatin1Char(')'),
                                               "toggleExtension", {}, submenu);
            item->phpExtension = extension;
            item->setCheckable(true);
            // Setting the check mark from code doesn't emit triggered, so filling the menu toggles
            // nothing. The handler passes the extension and not the new check state.
            item->setChecked(extension->enabled);
            item->setObjectName(QStringLiteral("extension:") + extension->name);
            QObject::connect(item, &QAction::triggered, list, [list, extension] { list->toggleExtension(extension); });
            submenu->addAction(item);
        }
        menu->addMenu(submenu)->setObjectName(QStringLiteral("extensions"));
        menu->addSeparator();
    }
    addHeader(menu, QStringLiteral("domain_list.actions"));
    menuAction(menu, QStringLiteral("domain_list.copy_url"), QStringLiteral("copyDomain"), [list] { list->copyDomain(); });
    menuAction(menu, site->favorited ? QStringLiteral("domain_list.unfavorite") : QStringLiteral("domain_list.favorite"),
              QStringLiteral("toggleFavorite"), [list] { list->toggleFavorite(); });
    // An unset secured value counts as not secured, so the row then offers to secure the site.
    menuAction(menu, site->secured.value_or(false) ? QStringLiteral("domain_list.unsecure") : QStringLiteral("domain_list.secure"),
              QStringLiteral("toggleSecure"), [list] { list->toggleSecure(); });
    // Only a site with an alias path is a link that can be removed, so other sites don't get this
    // row.
    if (site->aliasPath) {
        menuAction(menu, QStringLiteral("domain_list.unlink"), QStringLiteral("unlinkSite"), [list] { list->unlinkSite(); });
        menu->addSeparator();
    }
    addImages(menu, true);
}

// The proxy must not be null. The names are shared with the site menu, so the same image pass
// serves both; the false flag tells it which menu it has.
void DomainMenus::fillProxyMenu(QMenu* menu, const std::shared_ptr<ValetProxy>& proxy)
{
    DomainListVC* list = &m_list;
    menu->setObjectName(QStringLiteral("proxyMenu"));
    menuAction(menu, QStringLiteral("domain_list.open_in_browser"), QStringLiteral("openInBrowser"), [list] { list->openInBrowser(); }, QStringLiteral("Ctrl+B"));
    menu->addSeparator();
    menuAction(menu, QStringLiteral("domain_list.copy_url"), QStringLiteral("copyDomain"), [list] { list->copyDomain(); });
    menuAction(menu, proxy->favorited ? QStringLiteral("domain_list.unfavorite") : QStringLiteral("domain_list.favorite"),
              QStringLiteral("toggleFavorite"), [list] { list->toggleFavorite(); });
    menuAction(menu, proxy->secured ? QStringLiteral("domain_list.unsecure") : QStringLiteral("domain_list.secure"),
              QStringLiteral("toggleSecure"), [list] { list->toggleSecure(); });
    menuAction(menu, QStringLiteral("domain_list.unproxy"), QStringLiteral("removeProxy"), [list] { list->removeProxy(); });
    addImages(menu, false);
}

// Returns an empty menu, never null, when there is no valet object or it has no features, so the
// caller can use the result unchecked. The parent owns the menu.
QMenu* DomainMenus::makeIsolationMenu(const std::shared_ptr<ValetSite>& site, QWidget* parent)
{
    DomainListVC* list = &m_list;
    const Container* container = m_list.container;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("isolationMenu"));
    if (!container->valet || container->valet->features.isEmpty())
        return menu;
    // The handlers copy the identifier and the version, so a click doesn't depend on this site
    // object still being there.
    const QString id = site->listIdentifier();
    const QStringList versions = container->phpEnvs ? container->phpEnvs->availablePhpVersions() : QStringList();
    // Walks the versions backwards: 8.1, 8.2, 8.3 are listed as 8.3, 8.2, 8.1.
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString version = *it;
        auto* item = new PhpMenuItem(localized(QStringLiteral("domain_list.always_use_php")).arg(version),
                                     "isolateSiteViaMenuItem", {}, menu);
        item->version = version;
        item->setObjectName(QStringLiteral("isolate:") + version);
        // An empty optional equals no version, so a site that isn't isolated has every row
        // enabled. The current version is checked, disabled and left without a handler.
        if (site->isolatedVersion == version) {
            item->setCheckable(true);
            item->setChecked(true);
            item->setEnabled(false);
        } else {
            QObject::connect(item, &QAction::triggered, list, [list, id, version] { list->requestIsolation(id, version); });
        }
        menu->addAction(item);
    }
    // Removal is offered even when no version is available; the separator is added only if there
    // are rows above it to set apart.
    if (site->isolatedVersion) {
        if (!menu->actions().isEmpty())
            menu->addSeparator();
        QAction* remove = menu->addAction(localized(QStringLiteral("domain_list.remove_isolation")));
        remove->setObjectName(QStringLiteral("removeIsolation"));
        QObject::connect(remove, &QAction::triggered, list, [list, id] { list->requestRemoveIsolation(id); });
    }
    return menu;
}
