#pragma once

#include "domains/DomainListSidebarModel.h"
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

// The domain list's table with its rows, empty state, busy state, selection, context menu and the
// actions on the selected domain. Rows are found again by their list identifier after every
// filter, sort and reload. Main thread.
class DomainListVC : public QWidget
{
    Q_OBJECT
public:
    explicit DomainListVC(Container* container, QWidget* parent = nullptr);
    ~DomainListVC() override;
    Container* container;

    // Pauses, in milliseconds: before the busy overlay shows, after a busy run's work before the
    // busy state ends, and before the list is read again after a renewal. Tests shorten them.
    static inline int overlayDelayMs = 500;
    static inline int busyTailMs = 200;
    static inline int renewalPauseMs = 1000;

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
    // overlay once a busy period has lasted overlayDelayMs.
    void setUIBusy();
    void setUINotBusy();
    bool isBusy() const { return m_busy > 0; }
    bool overlayShown() const;
    // Busy, the work, busyTailMs later the completion, then not busy; returns when all is done.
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
    }

    // The context menu of the selected domain, rebuilt on every selection change.
    QMenu* contextMenu() const { return m_contextMenu; }
    QString contextMenuTitle() const;
    void reloadContextMenu();
    QMenu* makeSiteMenu(const std::shared_ptr<ValetSite>& site);
    QMenu* makeProxyMenu(const std::shared_ptr<ValetProxy>& proxy);
    QMenu* makeIsolationMenu(const std::shared_ptr<ValetSite>& site, QWidget* parent);
    // The applications detected at start-up, offered in the site menu.
    static void setDetectedApplications(QList<std::shared_ptr<Application>> applications);

    // The actions; each works on the selected domain and returns at once.
    void openInBrowser();
    void openInFinder();
    void openInTerminal();
    void openWithApp(const std::shared_ptr<Application>& app);
    void toggleFavorite();
    void copyDomain();
    void toggleSecure();
    void toggleExtension(std::shared_ptr<PhpExtension> extension);
    void unlinkSite();
    void removeProxy();
    void useInTerminal();
    // The one way to isolate: refused while anything is busy, for a version that is not
    // major.minor or not installed, and on a Valet without isolation. True when it started.
    bool requestIsolation(const QString& siteIdentifier, const QString& version);
    bool requestRemoveIsolation(const QString& siteIdentifier);
    QCoro::Task<> isolate(std::shared_ptr<ValetSite> site, QString version);

    // A secured domain whose certificate expired before now, among all of Valet's domains.
    QList<std::shared_ptr<ValetListable>> expiredDomains() const;
    // The domains that could not be renewed, by "name.tld".
    struct RenewalOutcome
    {
        bool prompted = false;
        QStringList renewed;
        QStringList notRenewed;
    };
    using RenewalCompletion = std::function<void(const RenewalOutcome&)>;
    // Asks to renew the expired certificates; the completion always runs, also when there was
    // nothing to renew or the user cancelled.
    void checkForCertificateRenewal(RenewalCompletion completion = {});
    QCoro::Task<RenewalOutcome> renewCertificates(QList<std::shared_ptr<ValetListable>> domains);

    DomainPopover* showSecurePopover(const QString& identifier);
    DomainPopover* showVersionPopover(const QString& identifier);

    // Work started by the actions that has not ended yet.
    int pendingWork() const { return m_pending; }
    void start(QCoro::Task<> work);

    // A one-button alert; the failure of a Valet command names the command in its subtitle.
    static void showAlert(const QString& title, const QString& subtitle, const QString& description);
    static void showCommandFailure(const QString& titleKey, const QString& subtitleKey, const QString& command);

Q_SIGNALS:
    // The context menu changed: the Sites menu shows the same menu under this title.
    void contextMenuChanged(QMenu* menu, const QString& title);
    void domainsShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString expectedHost(const ValetListable& domain) const;
    std::optional<QUrl> safeUrl(const ValetListable& domain) const;
    bool rowsAreCurrent() const;
    // The identities of Valet's domains as the rows are checked against: sites, proxies, an end.
    QList<const void*> currentSignature() const;
    // Makes the rows of Valet's current domains a share at a time, giving the event loop a turn
    // every few milliseconds; the next filter shows them when the domains are still the same.
    QCoro::Task<> prepareRows();
    QCoro::Task<> toggleSecureOf(std::shared_ptr<ValetListable> domain);
    // Asks first; on the first button runs the Valet command ("unlink" or "unproxy") in a busy
    // run, reports its failure with the command and reads the list again either way.
    void confirmRemoval(const QString& message, const QString& what, std::function<QCoro::Task<>()> command);
    void showOverlay();

    QTableView* m_table = nullptr;
    DomainTableModel* m_model = nullptr;
    DomainListSidebarModel* m_sidebar = nullptr;
    QWidget* m_noResults = nullptr;
    BlockingOverlayView* m_overlay = nullptr;
    QPointer<QMenu> m_contextMenu;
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
    QList<const void*> m_preparedSignature;
    // Every row's position in the order of the sort order it was made for.
    QList<int> m_sortedRows;
    std::optional<std::optional<DomainSortOrder>> m_sortedFor;
};
