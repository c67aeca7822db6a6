#pragma once

#include "core/Durations.h"
#include "domains/CertificateRenewal.h"
#include "domains/DomainActions.h"
#include "domains/DomainIsolation.h"
#include "domains/DomainListSidebarModel.h"
#include "domains/DomainMenus.h"
#include "domains/DomainRow.h"
#include "domains/DomainSorting.h"

#include <QCoroTask>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class Application;
class BlockingOverlayView;
class Container;
class DomainPopover;
class DomainTableModel;
class PhpExtension;
class QTableView;
class ValetListable;
class ValetProxy;
class ValetSite;

// The domain list's table with its rows, empty state, busy state, selection and context menu.
// Rows are found again by their list identifier after every filter, sort and reload. What the
// user does with a domain lives in DomainActions, its menus in DomainMenus, isolation in
// DomainIsolation and certificate renewal in CertificateRenewal; the list forwards to them.
// Main thread.
class DomainListVC : public QWidget
{
    Q_OBJECT
public:
    explicit DomainListVC(Container* container, QWidget* parent = nullptr);
    ~DomainListVC() override;
    Container* container;

    // Pauses: before the busy overlay shows, after a busy run's work before the
    // busy state ends, and before the list is read again after a renewal. Tests shorten them.
    static inline std::chrono::milliseconds overlayDelay = 500ms;
    static inline std::chrono::milliseconds busyTail = 200ms;
    static inline std::chrono::milliseconds renewalPause = 1000ms;

    QTableView* tableView() const { return m_table; }
    DomainTableModel* tableModel() const { return m_model; }
    DomainListSidebarModel* sidebarModel() const { return m_sidebar; }
    QWidget* noResultsView() const { return m_noResults; }
    const DomainRows& domains() const;
    QString lastSearchedFor;
    std::optional<DomainSortOrder> sortOrder;
    bool shouldSkipAutomaticCertificateRenewalPrompt = false;

    // The selected row's domain; none without a selection.
    std::shared_ptr<ValetListable> selectedDomain() const;
    std::shared_ptr<ValetSite> selectedSite() const;
    std::shared_ptr<ValetProxy> selectedProxy() const;
    QString selectionKey() const;
    void restoreSelection(const QString& key);
    // The current domain with the identifier, whatever was listed when a menu was built.
    std::shared_ptr<ValetListable> domainWithIdentifier(const QString& identifier) const;

    // Busy periods are counted: the table comes back when the last one ends. One timer shows the
    // overlay once a busy period has lasted overlayDelay.
    void setUIBusy();
    void setUINotBusy();
    bool isBusy() const { return m_busy > 0; }
    bool overlayShown() const;
    // Busy, the work, busyTail later the completion, then not busy; returns when all is done.
    QCoro::Task<> runWithBusyUI(std::function<QCoro::Task<>()> work, std::function<void()> completion = {});

    // Reads Valet's configuration and domains again; while another reload runs, waits for it.
    QCoro::Task<> refreshValet();
    void reloadDomains();
    QCoro::Task<> reloadDomainsAsync();
    QCoro::Task<> reloadDomainsWithoutUI();
    // After a reload, shows every domain with no search and selects the site with this name (and
    // folder, when given), securing it when asked.
    QCoro::Task<> selectDomainAfterReload(QString name, bool secure, std::optional<QString> folder = std::nullopt);
    // True when the domain was found and selected.
    bool selectDomain(const QString& name, std::optional<QString> folder = std::nullopt);
    void selectFilter(DomainListFilter filter);

    // Counts, filters, searches, sorts and shows Valet's domains, keeping the selection.
    void applyFilter();
    void applySortOrder(std::optional<DomainSortOrder> order);
    void reloadTable();
    // The row objects are made again on the next filter (a domain's flags changed).
    void invalidateRows()
    {
        m_signature.clear();
        m_preparedRows.reset();
        m_preparedIndex = {};
    }
    // Up to how many domains the list makes its rows at once when it opens; more are made a share
    // at a time while it shows itself busy.
    static constexpr qsizetype rowsMadeAtOnce = 2000;

    // The context menu of the selected domain, none without a selection. It is one menu, made
    // anew from the domain when it opens (or is asked for here) after the selection or the
    // domain changed, not on every change: a re-filter keeps it as it is.
    QMenu* contextMenu();
    QString contextMenuTitle() const;
    // The selected domain or its state changed: its menu is made again when next opened, and the
    // Sites menu hears of a new title.
    void reloadContextMenu();
    QMenu* makeSiteMenu(const std::shared_ptr<ValetSite>& site) { return m_menus.makeSiteMenu(site); }
    QMenu* makeProxyMenu(const std::shared_ptr<ValetProxy>& proxy) { return m_menus.makeProxyMenu(proxy); }
    QMenu* makeIsolationMenu(const std::shared_ptr<ValetSite>& site, QWidget* parent)
    {
        return m_menus.makeIsolationMenu(site, parent);
    }
    static void setDetectedApplications(QList<std::shared_ptr<Application>> applications)
    {
        DomainMenus::setDetectedApplications(std::move(applications));
    }

    // The actions; each works on the selected domain and returns at once.
    void openInBrowser() { m_actions.openInBrowser(); }
    void openInFinder() { m_actions.openInFinder(); }
    void openInTerminal() { m_actions.openInTerminal(); }
    void openWithApp(const std::shared_ptr<Application>& app) { m_actions.openWithApp(app); }
    void toggleFavorite() { m_actions.toggleFavorite(); }
    void copyDomain() { m_actions.copyDomain(); }
    void toggleSecure() { m_actions.toggleSecure(); }
    void toggleExtension(std::shared_ptr<PhpExtension> extension) { m_actions.toggleExtension(std::move(extension)); }
    void unlinkSite() { m_actions.unlinkSite(); }
    void removeProxy() { m_actions.removeProxy(); }
    void useInTerminal() { m_actions.useInTerminal(); }
    DomainPopover* showSecurePopover(const QString& identifier) { return m_actions.showSecurePopover(identifier); }
    DomainPopover* showVersionPopover(const QString& identifier) { return m_actions.showVersionPopover(identifier); }
    static void showCommandFailure(const QString& titleKey, const QString& subtitleKey, const QString& command)
    {
        DomainActions::showCommandFailure(titleKey, subtitleKey, command);
    }

    bool requestIsolation(const QString& siteIdentifier, const QString& version)
    {
        return m_isolation.requestIsolation(siteIdentifier, version);
    }
    bool requestRemoveIsolation(const QString& siteIdentifier) { return m_isolation.requestRemoveIsolation(siteIdentifier); }

    using RenewalOutcome = CertificateRenewalOutcome;
    using RenewalCompletion = CertificateRenewal::Completion;
    QList<std::shared_ptr<ValetListable>> expiredDomains() const { return m_renewal.expiredDomains(); }
    void checkForCertificateRenewal(RenewalCompletion completion = {})
    {
        m_renewal.checkForCertificateRenewal(std::move(completion));
    }

    // Work started by the actions that has not ended yet.
    int pendingWork() const { return m_pending; }
    void start(QCoro::Task<> work);

    // Ends the busy period it began, however the work ends.
    class BusyToken
    {
    public:
        explicit BusyToken(DomainListVC* list) : m_list(list) { list->setUIBusy(); }
        ~BusyToken()
        {
            if (m_list)
                m_list->setUINotBusy();
        }
        BusyToken(const BusyToken&) = delete;
        BusyToken& operator=(const BusyToken&) = delete;

    private:
        QPointer<DomainListVC> m_list;
    };

Q_SIGNALS:
    // The context menu changed: the Sites menu shows the same menu under this title.
    void contextMenuChanged(QMenu* menu, const QString& title);
    void domainsShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool rowsAreCurrent() const;
    // The identities of Valet's domains as the rows are checked against: sites, proxies, an end.
    QList<const void*> currentSignature() const;
    // Makes the rows of Valet's current domains a share at a time, giving the event loop a turn
    // every few milliseconds; the next filter shows them when the domains are still the same.
    QCoro::Task<> prepareRows();
    QCoro::Task<> showRowsInShares();
    void showOverlay();

    DomainActions m_actions;
    DomainMenus m_menus;
    DomainIsolation m_isolation;
    CertificateRenewal m_renewal;

    QTableView* m_table = nullptr;
    DomainTableModel* m_model = nullptr;
    DomainListSidebarModel* m_sidebar = nullptr;
    QWidget* m_noResults = nullptr;
    BlockingOverlayView* m_overlay = nullptr;
    void refreshContextMenu();
    QPointer<QMenu> m_contextMenu;
    bool m_contextMenuStale = true;
    // What the Sites menu was last told: the menu (none without a selection) and its title.
    std::optional<std::pair<QMenu*, QString>> m_announcedContextMenu;
    QTimer m_overlayTimer;
    int m_busy = 0;
    int m_pending = 0;
    bool m_refreshing = false;
    bool m_appeared = false;
    // Every domain's row, made once per set of domains; shared with the table's model.
    std::shared_ptr<const QList<DomainRow>> m_allRows;
    QList<const void*> m_signature;
    DomainSearchIndex m_searchIndex;
    // Rows made ahead by prepareRows(), for the domains of their signature.
    std::shared_ptr<const QList<DomainRow>> m_preparedRows;
    DomainSearchIndex m_preparedIndex;
    QList<const void*> m_preparedSignature;
    // Every row's position in the order of the sort order it was made for.
    QList<int> m_sortedRows;
    std::optional<std::optional<DomainSortOrder>> m_sortedFor;
};
