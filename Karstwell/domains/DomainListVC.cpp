#include "domains/DomainListVC.h"

#include "KwAlert/KwAlert.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/process/RunBlocking.h"
#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "core/settings/UserDefaults.h"
#include "domains/DomainCellDelegate.h"
#include "domains/DomainListWindowController.h"
#include "domains/DomainPopovers.h"
#include "domains/DomainTableModel.h"
#include "domains/Favorites.h"
#include "homebrew/Actions.h"
#include "php/PhpStatusMenu.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "platform/Opener.h"
#include "platform/Terminal.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/LocalNotification.h"
#include "ui/PayloadMenuItems.h"
#include "ui/controls/BlockingOverlayView.h"
#include "ui/controls/SymbolImage.h"
#include "ui/controls/UnavailableContentView.h"
#include "valet/Valet.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetNames.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QClipboard>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QList<std::shared_ptr<Application>>& detectedApplications()
{
    static QList<std::shared_ptr<Application>> applications;
    return applications;
}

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

void addHeader(QMenu* menu, const QString& key)
{
    menu->addSection(localized(key))->setObjectName(QStringLiteral("header:") + key);
}

// The rows' images, by the action they send (the proxy menu's first row has none).
void addImages(QMenu* menu, bool site)
{
    static const QHash<QString, QString> symbols{
        {QStringLiteral("openInFinder"), QStringLiteral("folder")},
        {QStringLiteral("openInTerminal"), QStringLiteral("apple.terminal.fill")},
        {QStringLiteral("openInBrowser"), QStringLiteral("globe")},
        {QStringLiteral("copyDomain"), QStringLiteral("document.on.document")},
        {QStringLiteral("unlinkSite"), QStringLiteral("trash")},
        {QStringLiteral("removeProxy"), QStringLiteral("trash")},
    };
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        QString symbol = symbols.value(name);
        if (name == QLatin1String("toggleFavorite"))
            symbol = action->text() == localized(QStringLiteral("domain_list.unfavorite")) ? QStringLiteral("star.slash")
                                                                                          : QStringLiteral("star.fill");
        else if (name == QLatin1String("toggleSecure"))
            symbol = action->text() == localized(QStringLiteral("domain_list.unsecure")) ? QStringLiteral("lock.slash")
                                                                                         : QStringLiteral("lock");
        else if (name == QLatin1String("openInBrowser") && !site)
            symbol.clear();
        if (auto* item = qobject_cast<ApplicationMenuItem*>(action)) {
            // The application's own icon where it has one on disk.
            const QIcon own = item->app && item->app->path ? QFileIconProvider().icon(QFileInfo(*item->app->path)) : QIcon();
            action->setIcon(own.isNull() ? SymbolImage::icon(QStringLiteral("arrow.up.right")) : own);
            continue;
        }
        if (!symbol.isEmpty())
            action->setIcon(SymbolImage::icon(symbol));
    }
}

QString domainText(const ValetListable& domain)
{
    return domain.getListableName() + QLatin1Char('.') + domain.getListableTld();
}

} // namespace

DomainListVC::DomainListVC(Container* container, QWidget* parent)
    : QWidget(parent), container(container)
{
    setObjectName(QStringLiteral("domainList"));
    m_sidebar = new DomainListSidebarModel(this);
    m_model = new DomainTableModel(this);

    auto* holder = new QWidget;
    auto* stack = new QStackedLayout(holder);
    stack->setStackingMode(QStackedLayout::StackAll);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("domainTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new DomainCellDelegate(this));
    m_table->setMouseTracking(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setShowGrid(false);
    m_table->setSortingEnabled(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(40);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setSortIndicatorShown(true);
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setSectionResizeMode(DomainTableModel::domain, QHeaderView::Stretch);
    const int widths[] = {48, 200, 110, 70, 150};
    for (int column = 0; column < DomainTableModel::columnCount_; ++column)
        m_table->setColumnWidth(column, widths[column]);
    // The columns' order and widths are kept between runs.
    static const QString columnsKey = QStringLiteral("karstwell-sitelist-columns");
    if (const auto saved = UserDefaults::standard()->storedValue(columnsKey))
        m_table->horizontalHeader()->restoreState(QByteArray::fromBase64(saved->toString().toLatin1()));
    const auto saveColumns = [this] {
        UserDefaults::standard()->set(columnsKey, QString::fromLatin1(m_table->horizontalHeader()->saveState().toBase64()));
    };
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, saveColumns);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionMoved, this, saveColumns);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = m_table->indexAt(point);
        if (index.isValid())
            m_table->selectRow(index.row());
        if (m_contextMenu)
            m_contextMenu->popup(m_table->viewport()->mapToGlobal(point));
    });
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const auto key = DomainSorting::keyNamed(DomainTableModel::sortKey(column));
        if (!key)
            return;
        DomainSortOrder order{*key, true};
        if (sortOrder && sortOrder->key == *key)
            order.ascending = !sortOrder->ascending;
        Log::info(QStringLiteral("Applying sort descriptor for column: ") + DomainSorting::name(*key));
        m_table->horizontalHeader()->setSortIndicator(column, order.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        applySortOrder(order);
    });
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this] { openInBrowser(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { reloadContextMenu(); });

    auto* empty = new UnavailableContentView(
        localized(QStringLiteral("domain_list.domains_empty.title")), localized(QStringLiteral("domain_list.domains_empty.desc")),
        QStringLiteral("globe"), localized(QStringLiteral("domain_list.domains_empty.button")), [] {
            if (auto* window = DomainListWindowController::current())
                window->showSelectDomainTypeSheet();
        });
    m_noResults = empty;
    m_noResults->setObjectName(QStringLiteral("noResults"));
    m_noResults->hide();
    // Both lie in the same place; the empty state lies on top, and covers the table while shown.
    m_noResults->setAutoFillBackground(true);
    stack->addWidget(m_table);
    stack->addWidget(m_noResults);
    stack->setCurrentWidget(m_noResults);

    m_overlay = new BlockingOverlayView(holder, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_overlay);

    m_overlayTimer.setSingleShot(true);
    connect(&m_overlayTimer, &QTimer::timeout, this, [this] { showOverlay(); });

    if (container->valet && !container->valet->sites.isEmpty())
        applyFilter();
    else
        reloadDomains();
}

DomainListVC::~DomainListVC()
{
    Log::perf(QStringLiteral("deinit: DomainListVC.deinit"));
}

const DomainRows& DomainListVC::domains() const
{
    return m_model->rows();
}

void DomainListVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    if (!shouldSkipAutomaticCertificateRenewalPrompt) {
        shouldSkipAutomaticCertificateRenewalPrompt = true;
        QTimer::singleShot(0, this, [this] { checkForCertificateRenewal(); });
    }
}

// Selection --------------------------------------------------------------------------------

std::shared_ptr<ValetListable> DomainListVC::selectedDomain() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_model->rows().size())
        return nullptr;
    return m_model->rows()[rows.first().row()].domain;
}

std::shared_ptr<ValetSite> DomainListVC::selectedSite() const
{
    return std::dynamic_pointer_cast<ValetSite>(selectedDomain());
}

std::shared_ptr<ValetProxy> DomainListVC::selectedProxy() const
{
    return std::dynamic_pointer_cast<ValetProxy>(selectedDomain());
}

QString DomainListVC::selectionKey() const
{
    const auto domain = selectedDomain();
    return domain ? listIdentifier(*domain) : QString();
}

void DomainListVC::restoreSelection(const QString& key)
{
    if (key.isEmpty())
        return;
    const int row = m_model->rowOf(key);
    if (row >= 0)
        m_table->selectRow(row);
}

std::shared_ptr<ValetListable> DomainListVC::domainWithIdentifier(const QString& identifier) const
{
    if (!container->valet)
        return nullptr;
    for (const auto& site : container->valet->sites) {
        if (site->listIdentifier() == identifier)
            return site;
    }
    for (const auto& proxy : container->valet->proxies) {
        if (proxy->listIdentifier() == identifier)
            return proxy;
    }
    return nullptr;
}

// Busy state ----------------------------------------------------------------------------------

void DomainListVC::setUIBusy()
{
    if (m_busy++ > 0)
        return;
    m_sidebar->setBusy(true);
    m_overlayTimer.start(overlayDelayMs);
    m_table->setEnabled(false);
    m_table->setStyleSheet(QStringLiteral("QTableView { color: rgba(128,128,128,0.5); }"));
    m_noResults->hide();
}

void DomainListVC::setUINotBusy()
{
    if (m_busy == 0 || --m_busy > 0)
        return;
    m_overlayTimer.stop();
    m_overlay->setBlocking(false);
    m_table->setStyleSheet(QString());
    m_table->setEnabled(true);
    m_sidebar->setBusy(false);
    applyFilter();
}

bool DomainListVC::overlayShown() const
{
    return m_overlay->isBlocking();
}

void DomainListVC::showOverlay()
{
    if (m_busy > 0)
        m_overlay->setBlocking(true, localized(QStringLiteral("varozu.steps.wait")));
}

namespace {

using BusyWork = std::function<QCoro::Task<>()>;

// The work and its completion stay in one place on the heap for the whole run.
QCoro::Task<> busyRun(QPointer<DomainListVC> self, std::shared_ptr<BusyWork> work,
                      std::shared_ptr<std::function<void()>> completion)
{
    if (!self)
        co_return;
    BusyToken busy(self);
    co_await (*work)();
    co_await delay(DomainListVC::busyTailMs / 1000.0);
    if (self && *completion)
        (*completion)();
}

QCoro::Task<> refreshOf(QPointer<DomainListVC> self)
{
    if (self)
        co_await self->refreshValet();
}

QCoro::Task<> nothing()
{
    co_return;
}

// Runs the domain's secure toggle; a failed command is written to `failed`.
QCoro::Task<> toggleCatching(std::shared_ptr<ValetListable> domain, std::optional<QString>* failed)
{
    try {
        co_await domain->toggleSecure();
    } catch (const ValetInteractionError& error) {
        *failed = error.command;
    }
}

} // namespace

QCoro::Task<> DomainListVC::runWithBusyUI(std::function<QCoro::Task<>()> work, std::function<void()> completion)
{
    return busyRun(QPointer<DomainListVC>(this), std::make_shared<BusyWork>(std::move(work)),
                   std::make_shared<std::function<void()>>(std::move(completion)));
}

void DomainListVC::start(QCoro::Task<> work)
{
    ++m_pending;
    [](QPointer<DomainListVC> self, QCoro::Task<> work) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (const std::exception& error) {
            Log::err(QStringLiteral("The domain list's work failed: ") + QString::fromUtf8(error.what()));
        }
        if (self)
            --self->m_pending;
    }(QPointer<DomainListVC>(this), std::move(work));
}

// Reloads ----------------------------------------------------------------------------------

QCoro::Task<> DomainListVC::refreshValet()
{
    const std::shared_ptr<Valet> valet = container->valet;
    if (!valet)
        co_return;
    // Another reload is under way (ours or another part's): its result is what we want.
    if (valet->isBusy) {
        QPointer<DomainListVC> self(this);
        for (int waited = 0; valet->isBusy && waited < 1200; ++waited)
            co_await delay(0.05);
        if (self && !valet->isBusy && !rowsAreCurrent())
            co_await prepareRows();
        co_return;
    }
    struct Guard
    {
        std::shared_ptr<Valet> valet;
        ~Guard() { valet->isBusy = false; }
    } guard{valet};
    valet->isBusy = true;
    co_await valet->loadConfiguration();
    co_await valet->reloadSites();
    invalidateRows();
    co_await prepareRows();
}

QList<const void*> DomainListVC::currentSignature() const
{
    QList<const void*> signature;
    if (container->valet) {
        signature.reserve(container->valet->sites.size() + container->valet->proxies.size() + 1);
        for (const auto& site : container->valet->sites)
            signature.append(site.get());
        for (const auto& proxy : container->valet->proxies)
            signature.append(proxy.get());
    }
    signature.append(nullptr);
    return signature;
}

QCoro::Task<> DomainListVC::prepareRows()
{
    if (!container->valet)
        co_return;
    QPointer<DomainListVC> self(this);
    // The reload's own last steps had this turn of the event loop.
    co_await delay(0);
    if (!self || !container->valet)
        co_return;
    const QList<std::shared_ptr<ValetListable>> domains = container->valet->getDomainListable();
    QList<const void*> signature = currentSignature();
    auto rows = std::make_shared<QList<DomainRow>>();
    rows->reserve(domains.size());
    DomainRowMaker maker;
    QElapsedTimer share;
    share.start();
    for (const auto& domain : domains) {
        rows->append(maker.make(domain));
        if (share.elapsed() >= 8) {
            co_await delay(0);
            if (!self)
                co_return;
            share.restart();
        }
    }
    m_preparedRows = std::move(rows);
    m_preparedSignature = std::move(signature);
}

void DomainListVC::reloadDomains()
{
    start(reloadDomainsAsync());
}

QCoro::Task<> DomainListVC::reloadDomainsAsync()
{
    QPointer<DomainListVC> self(this);
    QCoro::Task<> busyRun_ = runWithBusyUI([self] { return refreshOf(self); });
    co_await std::move(busyRun_);
}

QCoro::Task<> DomainListVC::reloadDomainsWithoutUI()
{
    QPointer<DomainListVC> self(this);
    co_await refreshValet();
    if (self)
        applyFilter();
}

QCoro::Task<> DomainListVC::selectDomainAfterReload(QString name, bool secure, std::optional<QString> folder)
{
    QPointer<DomainListVC> self(this);
    std::shared_ptr<ValetListable> found;
    QCoro::Task<> busyRun_ = runWithBusyUI(
        [self] { return refreshOf(self); },
        [self, name, folder, &found] {
            if (self && self->selectDomain(name, folder))
                found = self->selectedDomain();
        });
    co_await std::move(busyRun_);
    if (self && found && secure && !found->getListableSecured())
        co_await toggleSecureOf(found);
}

bool DomainListVC::selectDomain(const QString& name, std::optional<QString> folder)
{
    m_sidebar->setSelection(DomainListFilter::all);
    lastSearchedFor.clear();
    applyFilter();
    const DomainRows& rows = m_model->rows();
    for (int i = 0; i < rows.size(); ++i) {
        const auto site = rows[i].site();
        if (!site || site->name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (folder && site->absolutePath != *folder && site->aliasPath.value_or(QString()) != *folder)
            continue;
        m_table->selectRow(i);
        m_table->scrollTo(m_model->index(i, 0));
        return true;
    }
    return false;
}

void DomainListVC::selectFilter(DomainListFilter filter)
{
    if (m_sidebar->isBusy())
        return;
    m_sidebar->setSelection(filter);
    applyFilter();
}

// Filtering and sorting ------------------------------------------------------------------------

bool DomainListVC::rowsAreCurrent() const
{
    if (!container->valet)
        return m_signature.isEmpty() && (!m_allRows || m_allRows->isEmpty());
    const auto& valet = *container->valet;
    if (m_signature.size() != valet.sites.size() + valet.proxies.size() + 1)
        return false;
    int i = 0;
    for (const auto& site : valet.sites) {
        if (m_signature[i++] != site.get())
            return false;
    }
    for (const auto& proxy : valet.proxies) {
        if (m_signature[i++] != proxy.get())
            return false;
    }
    return true;
}

void DomainListVC::applyFilter()
{
    const QString key = selectionKey();
    // Where the selected row stands among the rows, to find it again without a search when the
    // rows stay the same.
    const QList<DomainRow>* selectedFrom = nullptr;
    int selectedPosition = -1;
    if (const QModelIndexList selected = m_table->selectionModel()->selectedRows(); !selected.isEmpty()) {
        const DomainRows& current = m_model->rows();
        if (selected.first().row() < current.size()) {
            selectedFrom = current.all().get();
            selectedPosition = current.order()[selected.first().row()];
        }
    }
    // The rows (and through them the domains) of the last reload, let go of once the table shows
    // the new ones.
    std::shared_ptr<const QList<DomainRow>> previous;
    if (!m_allRows || !rowsAreCurrent()) {
        previous = std::move(m_allRows);
        QList<const void*> signature = currentSignature();
        if (m_preparedRows && m_preparedSignature == signature)
            m_allRows = std::move(m_preparedRows);
        else
            m_allRows = std::make_shared<const QList<DomainRow>>(
                container->valet ? DomainRow::makeAll(container->valet->getDomainListable()) : QList<DomainRow>());
        m_signature = std::move(signature);
        m_searchIndex = DomainSearchIndex::of(*m_allRows);
        m_sortedFor.reset();
        // The counts cover the whole list: they change with the rows, never with a search.
        m_sidebar->updateCounts(*m_allRows);
    }
    if (!m_sortedFor || *m_sortedFor != sortOrder) {
        m_sortedRows = DomainSorting::sorted(*m_allRows, sortOrder);
        m_sortedFor = sortOrder;
    }
    m_preparedRows.reset();
    m_preparedSignature.clear();
    QList<int> shown = m_sidebar->filter(m_searchIndex, m_sortedRows, lastSearchedFor);
    m_table->selectionModel()->blockSignals(true);
    m_model->setRows(DomainRows(m_allRows, std::move(shown)));
    m_table->selectionModel()->blockSignals(false);
    // Thousands of domains take as long to free as to make: that gets a turn of the event loop of
    // its own. (Freed on another thread, the strings they share with the new rows would make both
    // threads wait on the same memory.)
    if (previous && previous->size() > 256)
        QTimer::singleShot(0, this, [previous = std::move(previous)]() mutable { previous.reset(); });
    if (selectedFrom && selectedFrom == m_allRows.get()) {
        if (const int row = m_model->rowOfPosition(selectedPosition); row >= 0)
            m_table->selectRow(row);
    } else {
        restoreSelection(key);
    }
    if (selectionKey() != key || key.isEmpty())
        reloadContextMenu();
    m_noResults->setVisible(m_model->rows().isEmpty() && !m_sidebar->isBusy());
    Q_EMIT domainsShown();
}

void DomainListVC::applySortOrder(std::optional<DomainSortOrder> order)
{
    sortOrder = order;
    reloadTable();
}

void DomainListVC::reloadTable()
{
    const QString key = selectionKey();
    const DomainRows& current = m_model->rows();
    if (!current.all()) {
        m_noResults->setVisible(!m_sidebar->isBusy());
        return;
    }
    // The shown rows in the new order, sorted from the order they are shown in.
    QList<int> order = current.order();
    DomainSorting::sort(order, *current.all(), sortOrder);
    m_table->selectionModel()->blockSignals(true);
    m_model->setRows(DomainRows(current.all(), std::move(order)));
    m_table->selectionModel()->blockSignals(false);
    restoreSelection(key);
    m_noResults->setVisible(m_model->rows().isEmpty() && !m_sidebar->isBusy());
}

// Context menu -----------------------------------------------------------------------------

void DomainListVC::setDetectedApplications(QList<std::shared_ptr<Application>> applications)
{
    detectedApplications() = std::move(applications);
}

QString DomainListVC::contextMenuTitle() const
{
    const auto domain = selectedDomain();
    const QString actions = localized(QStringLiteral("mm_actions"));
    return domain ? actions + QStringLiteral(" (") + domainText(*domain) + QLatin1Char(')') : actions;
}

void DomainListVC::reloadContextMenu()
{
    if (m_contextMenu)
        m_contextMenu->deleteLater();
    m_contextMenu = nullptr;
    if (const auto site = selectedSite())
        m_contextMenu = makeSiteMenu(site);
    else if (const auto proxy = selectedProxy())
        m_contextMenu = makeProxyMenu(proxy);
    Q_EMIT contextMenuChanged(m_contextMenu, contextMenuTitle());
}

QMenu* DomainListVC::makeSiteMenu(const std::shared_ptr<ValetSite>& site)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("siteMenu"));
    addHeader(menu, QStringLiteral("domain_list.system_apps"));
    menuAction(menu, QStringLiteral("domain_list.open_in_finder"), QStringLiteral("openInFinder"), [this] { openInFinder(); }, QStringLiteral("F"));
    menuAction(menu, QStringLiteral("domain_list.open_in_terminal"), QStringLiteral("openInTerminal"), [this] { openInTerminal(); }, QStringLiteral("T"));
    menuAction(menu, QStringLiteral("domain_list.open_in_browser"), QStringLiteral("openInBrowser"), [this] { openInBrowser(); }, QStringLiteral("B"));
    menu->addSeparator();
    if (!detectedApplications().isEmpty()) {
        addHeader(menu, QStringLiteral("domain_list.detected_apps"));
        for (const auto& app : detectedApplications()) {
            if (app->type == Application::AppType::browser)
                continue;
            auto* item = new ApplicationMenuItem(localized(QStringLiteral("domain_list.open_in")).arg(app->name),
                                                 "openWithApp", {}, menu);
            item->app = app;
            item->setObjectName(QStringLiteral("openWithApp:") + app->name);
            connect(item, &QAction::triggered, this, [this, app] { openWithApp(app); });
            menu->addAction(item);
        }
        menu->addSeparator();
    }
    addHeader(menu, QStringLiteral("domain_list.site_isolation"));
    const bool canIsolate = container->valet && container->valet->features.contains(Valet::FeatureFlag::isolatedSites);
    if (canIsolate) {
        QMenu* isolation = makeIsolationMenu(site, menu);
        isolation->setTitle(localized(QStringLiteral("domain_list.isolate")));
        menu->addMenu(isolation)->setObjectName(QStringLiteral("isolate"));
        if (site->isolatedVersion && site->hasIsolatedPhpInstallation())
            menuAction(menu, QStringLiteral("domain_list.use_in_terminal"), QStringLiteral("useInTerminal"), [this] { useInTerminal(); })
                ->setText(localized(QStringLiteral("domain_list.use_in_terminal")).arg(*site->isolatedVersion));
    } else {
        QAction* unavailable = menu->addAction(localized(QStringLiteral("domain_list.isolation_unavailable")));
        unavailable->setObjectName(QStringLiteral("isolationUnavailable"));
        unavailable->setEnabled(false);
    }
    menu->addSeparator();

    // The extensions of the PHP that serves the site.
    QList<std::shared_ptr<PhpExtension>> extensions;
    bool hasSource = false;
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
            item->setChecked(extension->enabled);
            item->setObjectName(QStringLiteral("extension:") + extension->name);
            connect(item, &QAction::triggered, this, [this, extension] { toggleExtension(extension); });
            submenu->addAction(item);
        }
        menu->addMenu(submenu)->setObjectName(QStringLiteral("extensions"));
        menu->addSeparator();
    }
    addHeader(menu, QStringLiteral("domain_list.actions"));
    menuAction(menu, QStringLiteral("domain_list.copy_url"), QStringLiteral("copyDomain"), [this] { copyDomain(); });
    menuAction(menu, site->favorited ? QStringLiteral("domain_list.unfavorite") : QStringLiteral("domain_list.favorite"),
              QStringLiteral("toggleFavorite"), [this] { toggleFavorite(); });
    menuAction(menu, site->secured.value_or(false) ? QStringLiteral("domain_list.unsecure") : QStringLiteral("domain_list.secure"),
              QStringLiteral("toggleSecure"), [this] { toggleSecure(); });
    if (site->aliasPath) {
        menuAction(menu, QStringLiteral("domain_list.unlink"), QStringLiteral("unlinkSite"), [this] { unlinkSite(); });
        menu->addSeparator();
    }
    addImages(menu, true);
    return menu;
}

QMenu* DomainListVC::makeProxyMenu(const std::shared_ptr<ValetProxy>& proxy)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("proxyMenu"));
    menuAction(menu, QStringLiteral("domain_list.open_in_browser"), QStringLiteral("openInBrowser"), [this] { openInBrowser(); }, QStringLiteral("Ctrl+B"));
    menu->addSeparator();
    menuAction(menu, QStringLiteral("domain_list.copy_url"), QStringLiteral("copyDomain"), [this] { copyDomain(); });
    menuAction(menu, proxy->favorited ? QStringLiteral("domain_list.unfavorite") : QStringLiteral("domain_list.favorite"),
              QStringLiteral("toggleFavorite"), [this] { toggleFavorite(); });
    menuAction(menu, proxy->secured ? QStringLiteral("domain_list.unsecure") : QStringLiteral("domain_list.secure"),
              QStringLiteral("toggleSecure"), [this] { toggleSecure(); });
    menuAction(menu, QStringLiteral("domain_list.unproxy"), QStringLiteral("removeProxy"), [this] { removeProxy(); });
    addImages(menu, false);
    return menu;
}

QMenu* DomainListVC::makeIsolationMenu(const std::shared_ptr<ValetSite>& site, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("isolationMenu"));
    if (!container->valet || container->valet->features.isEmpty())
        return menu;
    const QString id = site->listIdentifier();
    const QStringList versions = container->phpEnvs ? container->phpEnvs->availablePhpVersions() : QStringList();
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString version = *it;
        auto* item = new PhpMenuItem(localized(QStringLiteral("domain_list.always_use_php")).arg(version),
                                     "isolateSiteViaMenuItem", {}, menu);
        item->version = version;
        item->setObjectName(QStringLiteral("isolate:") + version);
        if (site->isolatedVersion == version) {
            item->setCheckable(true);
            item->setChecked(true);
            item->setEnabled(false);
        } else {
            connect(item, &QAction::triggered, this, [this, id, version] { requestIsolation(id, version); });
        }
        menu->addAction(item);
    }
    if (site->isolatedVersion) {
        if (!menu->actions().isEmpty())
            menu->addSeparator();
        QAction* remove = menu->addAction(localized(QStringLiteral("domain_list.remove_isolation")));
        remove->setObjectName(QStringLiteral("removeIsolation"));
        connect(remove, &QAction::triggered, this, [this, id] { requestRemoveIsolation(id); });
    }
    return menu;
}

// Actions ------------------------------------------------------------------------------------

void DomainListVC::showAlert(const QString& title, const QString& subtitle, const QString& description)
{
    KwAlert().withInformation(title, subtitle, description).withPrimary(localized(QStringLiteral("generic.ok")))
        .show(KwAlertUrgency::bringToFront);
}

void DomainListVC::showCommandFailure(const QString& titleKey, const QString& subtitleKey, const QString& command)
{
    showAlert(localized(titleKey), localized(subtitleKey).arg(command), QString());
}

QString DomainListVC::expectedHost(const ValetListable& domain) const
{
    const QString tld = dynamic_cast<const ValetSite*>(&domain) && container->valet && container->valet->config
                            ? container->valet->config->tld
                            : domain.getListableTld();
    return (domain.getListableName() + QLatin1Char('.') + tld).toLower();
}

std::optional<QUrl> DomainListVC::safeUrl(const ValetListable& domain) const
{
    // The name comes from a folder's name: only an address whose host is exactly that name under
    // Valet's domain, with nothing after it, is ever opened or copied.
    if (!ValetNames::isDomainName(domain.getListableName()))
        return std::nullopt;
    QUrl url;
    url.setScheme(domain.getListableSecured() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(domain.getListableName() + QLatin1Char('.') +
                    (dynamic_cast<const ValetSite*>(&domain) && container->valet && container->valet->config
                         ? container->valet->config->tld
                         : domain.getListableTld()),
                QUrl::StrictMode);
    if (!url.isValid() || url.host() != expectedHost(domain))
        return std::nullopt;
    return url;
}

void DomainListVC::openInBrowser()
{
    const auto domain = selectedDomain();
    if (!domain)
        return;
    const auto url = safeUrl(*domain);
    if (!url) {
        showAlert(localized(QStringLiteral("domain_list.alert.invalid_folder_name")),
                  localized(QStringLiteral("domain_list.alert.invalid_folder_name_desc")), QString());
        return;
    }
    platform::openUrl(*url);
}

void DomainListVC::openInFinder()
{
    if (const auto site = selectedSite())
        platform::openFolder(site->absolutePath);
}

void DomainListVC::openInTerminal()
{
    const auto site = selectedSite();
    if (!site)
        return;
    // The folder is the terminal's working directory: terminals differ in what arguments mean.
    if (!platform::openTerminalIn(site->absolutePath))
        showAlert(QStringLiteral("No terminal could be opened"), site->absolutePath,
                  QStringLiteral("Set the TERMINAL variable or install a terminal such as xterm."));
}

void DomainListVC::openWithApp(const std::shared_ptr<Application>& app)
{
    const auto site = selectedSite();
    if (!site || !app)
        return;
    if (app->type == Application::AppType::browser) {
        if (const auto url = safeUrl(*site))
            app->openWithArg(url->toString());
        return;
    }
    app->openWithArg(site->absolutePath);
}

void DomainListVC::toggleFavorite()
{
    const auto domain = selectedDomain();
    if (!domain || !container->favorites)
        return;
    const QString id = listIdentifier(*domain);
    QPointer<DomainListVC> self(this);
    start(runWithBusyUI([self, domain, id] {
        if (!self)
            return nothing();
        self->container->favorites->toggle(id);
        const bool favorite = self->container->favorites->contains(id);
        if (auto site = std::dynamic_pointer_cast<ValetSite>(domain))
            site->favorited = favorite;
        else if (auto proxy = std::dynamic_pointer_cast<ValetProxy>(domain))
            proxy->favorited = favorite;
        self->invalidateRows();
        self->applyFilter();
        return nothing();
    }));
}

void DomainListVC::copyDomain()
{
    const auto domain = selectedDomain();
    if (!domain)
        return;
    if (const auto url = safeUrl(*domain))
        QGuiApplication::clipboard()->setText(url->toString());
}

QCoro::Task<> DomainListVC::toggleSecureOf(std::shared_ptr<ValetListable> domain)
{
    QPointer<DomainListVC> self(this);
    std::optional<QString> failed;
    QCoro::Task<> busyRun_ = runWithBusyUI([domain, result = &failed] { return toggleCatching(domain, result); });
    co_await std::move(busyRun_);
    if (!self)
        co_return;
    if (failed) {
        showCommandFailure(QStringLiteral("domain_list.alerts_status_not_changed.title"),
                           QStringLiteral("domain_list.alerts_status_not_changed.desc"), *failed);
        co_return;
    }
    const QString tld = container->valet && container->valet->config ? container->valet->config->tld : domain->getListableTld();
    LocalNotification::send(localized(QStringLiteral("domain_list.alerts_status_changed.title")),
                            localized(QStringLiteral("domain_list.alerts_status_changed.desc"))
                                .arg(domain->getListableName() + QLatin1Char('.') + tld,
                                     localized(domain->getListableSecured() ? QStringLiteral("domain_list.alerts_status_secure")
                                                                            : QStringLiteral("domain_list.alerts_status_unsecure"))),
                            PreferenceName::notifyAboutSecureToggle);
    invalidateRows();
    applyFilter();
    reloadContextMenu();
}

void DomainListVC::toggleSecure()
{
    if (const auto domain = selectedDomain())
        start(toggleSecureOf(domain));
}

void DomainListVC::toggleExtension(std::shared_ptr<PhpExtension> extension)
{
    const auto site = selectedSite();
    // The PHP whose ini changed is the one to restart: the site's own when it is isolated.
    const std::optional<QString> version = site ? site->isolatedVersion : std::nullopt;
    QPointer<DomainListVC> self(this);
    start([](QPointer<DomainListVC> self, std::shared_ptr<PhpExtension> extension,
             std::optional<QString> version) -> QCoro::Task<> {
        if (!self)
            co_return;
        BusyToken busy(self);
        Container* container = self->container;
        if (extension)
            co_await extension->toggle();
        if (container->preferences &&
            container->preferences->isEnabled(PreferenceName::autoServiceRestartAfterExtensionToggle)) {
            Actions actions(container);
            if (version)
                co_await actions.restartPhpFpm(*version);
            else
                co_await actions.restartPhpFpm();
        }
        if (self)
            self->reloadContextMenu();
    }(self, std::move(extension), version));
}

bool DomainListVC::requestIsolation(const QString& siteIdentifier, const QString& version)
{
    const auto site = std::dynamic_pointer_cast<ValetSite>(domainWithIdentifier(siteIdentifier));
    if (m_sidebar->isBusy() || !site || !container->phpEnvs || container->phpEnvs->isBusy() || !container->valet ||
        container->valet->isBusy || container->valet->features.isEmpty())
        return false;
    if (!ValetNames::isMajorMinor(version) || !container->phpEnvs->availablePhpVersions().contains(version))
        return false;
    QPointer<DomainListVC> self(this);
    start(runWithBusyUI([self, site, version] {
        return [](QPointer<DomainListVC> self, std::shared_ptr<ValetSite> site, QString version) -> QCoro::Task<> {
            if (self)
                co_await self->isolate(site, version);
        }(self, site, version);
    }));
    return true;
}

bool DomainListVC::requestRemoveIsolation(const QString& siteIdentifier)
{
    const auto site = std::dynamic_pointer_cast<ValetSite>(domainWithIdentifier(siteIdentifier));
    if (m_sidebar->isBusy() || !site || !site->isolatedVersion || !container->phpEnvs || container->phpEnvs->isBusy() ||
        !container->valet || container->valet->isBusy || container->valet->features.isEmpty())
        return false;
    QPointer<DomainListVC> self(this);
    start(runWithBusyUI([self, site] {
        return [](QPointer<DomainListVC> self, std::shared_ptr<ValetSite> site) -> QCoro::Task<> {
        std::optional<QString> failed;
        try {
            co_await ValetInteractor::shared(self->container).unisolate(site);
        } catch (const ValetInteractionError& error) {
            failed = error.command;
        }
        if (!self)
            co_return;
        if (failed) {
            self->showAlert(localized(QStringLiteral("domain_list.alerts_isolation_failed.title")),
                            localized(QStringLiteral("domain_list.alerts_isolation_failed.subtitle")),
                            localized(QStringLiteral("domain_list.alerts_isolation_failed.desc")).arg(*failed));
            co_return;
        }
        co_await self->refreshValet();
        }(self, site);
    }));
    return true;
}

QCoro::Task<> DomainListVC::isolate(std::shared_ptr<ValetSite> site, QString version)
{
    QPointer<DomainListVC> self(this);
    std::optional<QString> failed;
    try {
        co_await ValetInteractor::shared(container).isolate(site, version);
    } catch (const ValetInteractionError& error) {
        failed = error.command;
    }
    if (!self)
        co_return;
    if (failed) {
        showAlert(localized(QStringLiteral("domain_list.alerts_isolation_failed.title")),
                  localized(QStringLiteral("domain_list.alerts_isolation_failed.subtitle")),
                  localized(QStringLiteral("domain_list.alerts_isolation_failed.desc")).arg(*failed));
        co_return;
    }
    // Within the caller's busy period, whatever is selected now.
    co_await refreshValet();
}

void DomainListVC::confirmRemoval(const QString& message, const QString& what, std::function<QCoro::Task<>()> command)
{
    QPointer<DomainListVC> self(this);
    auto shared = std::make_shared<std::function<QCoro::Task<>()>>(std::move(command));
    const QString keys = QStringLiteral("domain_list.");
    Alert::confirm(window(), message, localized(keys + QStringLiteral("confirm_") + what + QStringLiteral("_desc")),
                   localized(keys + what), QStringLiteral("Cancel"), Alert::Style::critical, false,
                   [self, shared, what] {
                       if (!self)
                           return;
                       self->start(self->runWithBusyUI([self, shared, what] {
                           return [](QPointer<DomainListVC> self, std::shared_ptr<std::function<QCoro::Task<>()>> command,
                                     QString what) -> QCoro::Task<> {
                               std::optional<QString> failed;
                               try {
                                   co_await (*command)();
                               } catch (const ValetInteractionError& error) {
                                   failed = error.command;
                               }
                               if (!self)
                                   co_return;
                               if (failed)
                                   showCommandFailure(QStringLiteral("domain_list.alerts_") + what + QStringLiteral("_failed.title"),
                                                      QStringLiteral("domain_list.alerts_") + what + QStringLiteral("_failed.desc"), *failed);
                               co_await self->reloadDomainsWithoutUI();
                           }(self, shared, what);
                       }));
                   });
}

void DomainListVC::unlinkSite()
{
    const auto site = selectedSite();
    if (!site || !site->aliasPath)
        return;
    Container* c = container;
    confirmRemoval(localized(QStringLiteral("domain_list.confirm_unlink")).arg(site->name), QStringLiteral("unlink"),
                   [c, site] { return ValetInteractor::shared(c).unlink(site); });
}

void DomainListVC::removeProxy()
{
    const auto proxy = selectedProxy();
    if (!proxy)
        return;
    Container* c = container;
    confirmRemoval(localized(QStringLiteral("domain_list.confirm_unproxy")).arg(proxy->domain + QLatin1Char('.') + proxy->tld),
                   QStringLiteral("unproxy"), [c, proxy] { return ValetInteractor::shared(c).remove(proxy); });
}

void DomainListVC::useInTerminal()
{
    const auto site = selectedSite();
    if (!site || !site->isolatedVersion || !container->phpEnvs)
        return;
    const auto installation = container->phpEnvs->cachedPhpInstallations().value(*site->isolatedVersion);
    if (!installation)
        return;
    const QString major = QString::number(installation->versionNumber.major);
    const QString minor = QString::number(installation->versionNumber.minor);
    showAlert(localized(QStringLiteral("domain_list.alerts_isolated_php_terminal.title")).arg(major + QLatin1Char('.') + minor),
              localized(QStringLiteral("domain_list.alerts_isolated_php_terminal.subtitle")).arg(major + minor, major + QLatin1Char('.') + minor),
              localized(QStringLiteral("domain_list.alerts_isolated_php_terminal.desc")));
}

// Certificates -------------------------------------------------------------------------------

QList<std::shared_ptr<ValetListable>> DomainListVC::expiredDomains() const
{
    QList<std::shared_ptr<ValetListable>> expired;
    if (!container->valet)
        return expired;
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& domain : container->valet->getDomainListable()) {
        const auto expiry = domain->getListableCertificateExpiryDate();
        if (domain->getListableSecured() && expiry && *expiry < now)
            expired.append(domain);
    }
    return expired;
}

void DomainListVC::checkForCertificateRenewal(RenewalCompletion completion)
{
    const auto expired = expiredDomains();
    if (expired.isEmpty()) {
        if (completion)
            completion({});
        return;
    }
    QStringList names;
    for (const auto& domain : expired)
        names.append(domainText(*domain));
    QPointer<DomainListVC> self(this);
    auto answered = std::make_shared<bool>(false);
    KwAlert alert;
    alert.withInformation(localized(QStringLiteral("cert_alert.title")), localized(QStringLiteral("cert_alert.description")),
                          localized(QStringLiteral("cert_alert.domains")).arg(QStringLiteral("- ") + names.join(QStringLiteral("\n- "))))
        .withPrimary(localized(QStringLiteral("cert_alert.renew")),
                     [self, expired, completion, answered](KwAlertVC& vc) {
                         *answered = true;
                         if (self)
                             self->start([](QPointer<DomainListVC> self, QList<std::shared_ptr<ValetListable>> expired,
                                            RenewalCompletion completion) -> QCoro::Task<> {
                                 RenewalOutcome outcome = co_await self->renewCertificates(expired);
                                 if (completion)
                                     completion(outcome);
                             }(self, expired, completion));
                         vc.close(1);
                     })
        .withSecondary(true, localized(QStringLiteral("cert_alert.cancel")), [completion, answered](KwAlertVC& vc) {
            *answered = true;
            vc.close(KwAlert::secondButton);
            RenewalOutcome outcome;
            outcome.prompted = true;
            if (completion)
                completion(outcome);
        });
    alert.presentAsSheet(window());
}

QCoro::Task<DomainListVC::RenewalOutcome> DomainListVC::renewCertificates(QList<std::shared_ptr<ValetListable>> domains)
{
    QPointer<DomainListVC> self(this);
    RenewalOutcome outcome;
    outcome.prompted = true;
    QStringList commands;
    QCoro::Task<> busyRun_ = runWithBusyUI([domains, out = &outcome, failures = &commands] {
        return [](QList<std::shared_ptr<ValetListable>> domains, RenewalOutcome* out, QStringList* failures) -> QCoro::Task<> {
        RenewalOutcome& outcome = *out;
        QStringList& commands = *failures;
        for (const auto& domain : domains) {
            std::optional<QString> failed;
            try {
                co_await domain->toggleSecure();
            } catch (const ValetInteractionError& error) {
                failed = error.command;
            }
            if (!domain->getListableSecured()) {
                try {
                    co_await domain->toggleSecure();
                } catch (const ValetInteractionError& error) {
                    failed = error.command;
                }
            }
            // Renewed means secured again, after a first step that took effect.
            if (!failed && domain->getListableSecured())
                outcome.renewed.append(domainText(*domain));
            else {
                outcome.notRenewed.append(domainText(*domain));
                if (failed && !failed->isEmpty())
                    commands.append(*failed);
            }
        }
        }(domains, out, failures);
    });
    co_await std::move(busyRun_);
    if (!self)
        co_return outcome;
    co_await delay(renewalPauseMs / 1000.0);
    if (!self)
        co_return outcome;
    co_await reloadDomainsWithoutUI();
    if (self && !outcome.notRenewed.isEmpty())
        showAlert(localized(QStringLiteral("cert_alert.failed.title")),
                  localized(QStringLiteral("cert_alert.failed.desc")).arg(QStringLiteral("- ") + outcome.notRenewed.join(QStringLiteral("\n- "))),
                  commands.join(QLatin1Char('\n')));
    co_return outcome;
}

// Popovers -----------------------------------------------------------------------------------

DomainPopover* DomainListVC::showSecurePopover(const QString& identifier)
{
    const auto domain = domainWithIdentifier(identifier);
    if (!domain)
        return nullptr;
    const QString tld = container->valet && container->valet->config ? container->valet->config->tld : domain->getListableTld();
    QPointer<DomainListVC> self(this);
    auto* popover = DomainPopover::secure(
        SecurePopoverContent::make(domain->getListableName(), tld, domain->getListableCertificateExpiryDate(),
                                   QDateTime::currentDateTime()),
        [self] {
            if (self)
                self->checkForCertificateRenewal();
        },
        this);
    popover->showAt(QCursor::pos());
    return popover;
}

DomainPopover* DomainListVC::showVersionPopover(const QString& identifier)
{
    const auto site = std::dynamic_pointer_cast<ValetSite>(domainWithIdentifier(identifier));
    if (!site)
        return nullptr;
    QPointer<DomainListVC> self(this);
    auto* popover = DomainPopover::version(
        VersionPopoverContent::make(container, *site),
        [](const QString& version) { PhpStatusMenu::shared().switchToAnyPhpVersion(version, false); },
        [self, identifier](const QString& version) {
            if (self)
                self->requestIsolation(identifier, version);
        },
        this);
    popover->showAt(QCursor::pos());
    return popover;
}
