/*
 * Shows Valet's sites and proxies in a table that can be sorted, filtered and searched, and runs
 * the work that changes them. Valet's lists become rows and a search index; applyFilter orders and
 * narrows positions over these and hands them to the table model, so a search copies no rows. Work
 * runs through start and mostly runWithBusyUI, which counts busy periods; when the count falls to
 * zero, applyFilter shows what has changed. The list can be destroyed while work is suspended,
 * hence the QPointer checks after awaits.
 */
#include "domains/DomainListVC.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/process/Detached.h"
#include "core/process/ReleaseInShares.h"
#include "core/process/RunBlocking.h"
#include "core/settings/Localization.h"
#include "core/settings/UserDefaults.h"
#include "domains/DomainCellDelegate.h"
#include "domains/DomainListWindowController.h"
#include "domains/DomainTableModel.h"
#include "ui/controls/BlockingOverlayView.h"
#include "ui/controls/UnavailableContentView.h"
#include "valet/Valet.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>

// Builds the table, the empty state and the overlay, then fills the table: from the sites Valet
// already has, or through a reload when it has none.
DomainListVC::DomainListVC(Container* container, QWidget* parent)
    : QWidget(parent), container(container), m_actions(*this), m_menus(*this), m_isolation(*this), m_renewal(*this)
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
    // The list sorts row positions itself, so the view's own sorting stays off; the sectionClicked
    // handler below takes its place.
    m_table->setSortingEnabled(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(40);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 means that no column carries the arrow.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setSectionResizeMode(DomainTableModel::domain, QHeaderView::Stretch);
    // In the model's column order. The domain column stretches, so its own entry does not last.
    const int widths[] = {48, 200, 110, 70, 150};
    for (int column = 0; column < DomainTableModel::columnCount_; ++column)
        m_table->setColumnWidth(column, widths[column]);
    // The columns' order and widths are kept between runs.
    static const QString columnsKey = QStringLiteral("karstwell-sitelist-columns");
    // Restored before saveColumns is connected, so that restoring does not write the setting back.
    if (const auto saved = UserDefaults::standard()->storedValue(columnsKey))
        m_table->horizontalHeader()->restoreState(QByteArray::fromBase64(saved->toString().toLatin1()));
    // The header's state is binary; Base64 makes it a text that the settings can hold.
    const auto saveColumns = [this] {
        UserDefaults::standard()->set(columnsKey, QString::fromLatin1(m_table->horizontalHeader()->saveState().toBase64()));
    };
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, saveColumns);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionMoved, this, saveColumns);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = m_table->indexAt(point);
        // The clicked row is selected first, since contextMenu fills the menu for the selected
        // domain. A click beside the rows leaves the selection alone.
        if (index.isValid())
            m_table->selectRow(index.row());
        if (QMenu* menu = contextMenu())
            menu->popup(m_table->viewport()->mapToGlobal(point));
    });
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const auto key = DomainSorting::keyNamed(DomainTableModel::sortKey(column));
        // A column without a sort key ignores the click.
        if (!key)
            return;
        // Another column starts ascending, the column in force is reversed: three clicks on one
        // column give ascending, descending, ascending.
        DomainSortOrder order{*key, true};
        if (sortOrder && sortOrder->key == *key)
            order.ascending = !sortOrder->ascending;
        Log::info(QStringLiteral("Applying sort descriptor for column: ") + DomainSorting::name(*key));
        // Makes the arrow agree with the order applied, whatever the header did with it on the
        // click.
        m_table->horizontalHeader()->setSortIndicator(column, order.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        applySortOrder(order);
    });
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this] { openInBrowser(); });
    // The menu belongs to the selected domain, so another selection makes it stale. applyFilter
    // and reloadTable block this signal while they exchange the rows.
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

    // Started by setUIBusy and stopped by setUINotBusy, so that work shorter than overlayDelay
    // shows no overlay.
    m_overlayTimer.setSingleShot(true);
    connect(&m_overlayTimer, &QTimer::timeout, this, [this] { showOverlay(); });

    if (container->valet && !container->valet->sites.isEmpty()) {
        // A long list is made a share at a time while the window shows it busy; a short one at once.
        if (container->valet->sites.size() + container->valet->proxies.size() > rowsMadeAtOnce)
            start(showRowsInShares());
        else
            applyFilter();
    } else {
        reloadDomains();
    }
}

// Unlike reloadDomains, does not read Valet again: its sites are there and only their rows are
// wanting.
QCoro::Task<> DomainListVC::showRowsInShares()
{
    // The busy period's end shows the rows (setUINotBusy filters).
    BusyToken busy(this);
    co_await prepareRows();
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
        // Set before the check is scheduled, so that it is asked for at most once. A caller that
        // sets it before the first show, as the sample does, gets no check.
        shouldSkipAutomaticCertificateRenewalPrompt = true;
        QTimer::singleShot(0, this, [this] { checkForCertificateRenewal(); });
    }
}

// Selection --------------------------------------------------------------------------------

std::shared_ptr<ValetListable> DomainListVC::selectedDomain() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // Null without a selection, and also for a row number beyond the model's rows.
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

// Names the selected domain by text and not by pointer, since a reload may replace the objects;
// restoreSelection finds the row again by this key. Empty without a selection.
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
    // A domain that is gone or filtered out has no row, and then nothing is selected in its place.
    if (row >= 0)
        m_table->selectRow(row);
}

// Looks through Valet's lists and not the table, so a domain hidden by a filter or search is found
// too. Sites come before proxies; null when neither has the identifier.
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
    // Busy periods may overlap: only the first switches the controls off, and only the end of the
    // last switches them on. For two, the count goes 1, 2, 1, 0, and the table returns at 0.
    if (m_busy++ > 0)
        return;
    m_sidebar->setBusy(true);
    m_overlayTimer.start(overlayDelay);
    m_table->setEnabled(false);
    m_table->setStyleSheet(QStringLiteral("QTableView { color: rgba(128,128,128,0.5); }"));
    m_noResults->hide();
}

void DomainListVC::setUINotBusy()
{
    // A call without a matching setUIBusy is ignored, so the count cannot fall below zero.
    if (m_busy == 0 || --m_busy > 0)
        return;
    m_overlayTimer.stop();
    m_overlay->setBlocking(false);
    m_table->setStyleSheet(QString());
    m_table->setEnabled(true);
    // Has to come before applyFilter, which keeps the empty state hidden while the sidebar is
    // busy.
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
    // Lives until the coroutine ends, so the completion still runs within the busy period, and an
    // exception from the work ends the period as well.
    DomainListVC::BusyToken busy(self);
    co_await (*work)();
    // Stretches the busy period a little beyond the work. The list may go meanwhile, so it is
    // checked again; the completion may also be empty.
    co_await delay(DomainListVC::busyTail);
    if (self && *completion)
        (*completion)();
}

// Takes the pointer by value, so that it lives in this coroutine's frame and not in the capture of
// the lambda that called it.
QCoro::Task<> refreshOf(QPointer<DomainListVC> self)
{
    if (self)
        co_await self->refreshValet();
}

} // namespace

QCoro::Task<> DomainListVC::runWithBusyUI(std::function<QCoro::Task<>()> work, std::function<void()> completion)
{
    // The task holds a QPointer and not the list itself, so it may still be awaited after the list
    // is destroyed.
    return busyRun(QPointer<DomainListVC>(this), std::make_shared<BusyWork>(std::move(work)),
                   std::make_shared<std::function<void()>>(std::move(completion)));
}

void DomainListVC::start(QCoro::Task<> work)
{
    ++m_pending;
    // Counted while it runs, so that the list can tell when its work has ended.
    auto counted = [](QPointer<DomainListVC> self, QCoro::Task<> work) -> QCoro::Task<> {
        co_await loggingFailures(std::move(work), QStringLiteral("The domain list's work failed"));
        if (self)
            --self->m_pending;
    };
    // Pointer and task are passed as parameters and so live in the coroutine's frame; the lambda
    // itself is gone when start returns.
    detach(counted(QPointer<DomainListVC>(this), std::move(work)), "The domain list's work");
}

// Reloads ----------------------------------------------------------------------------------

QCoro::Task<> DomainListVC::refreshValet()
{
    // A shared pointer of its own keeps this Valet alive across the awaits, even if the container
    // is given another.
    const std::shared_ptr<Valet> valet = container->valet;
    if (!valet)
        co_return;
    // Another reload is under way (ours or another part's): its result is what we want.
    if (valet->isBusy) {
        QPointer<DomainListVC> self(this);
        // Looks every 50 ms, 1200 times at most, which makes about 60 seconds. After that it gives
        // up and leaves the rows as they are.
        for (int waited = 0; valet->isBusy && waited < 1200; ++waited)
            co_await delay(50ms);
        // The other reload need not have prepared rows for this list; they are made if Valet's
        // domains differ from those shown.
        if (self && !valet->isBusy && !rowsAreCurrent())
            co_await prepareRows();
        co_return;
    }
    // Clears the flag on every way out, a failed reload included. If it stayed set, isolation
    // requests would be refused and later reloads would wait in the loop above.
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

// The address of each site, then of each proxy, then a null: two sites and one proxy give four
// entries. The null sets the signature of an empty Valet apart from an empty signature. Only
// identity is compared, so a change inside an existing domain does not show.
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

// Makes rows and index ahead of use and leaves them in the prepared members, where the next
// applyFilter takes them if Valet's domains are still the same. Nothing is shown from here.
QCoro::Task<> DomainListVC::prepareRows()
{
    if (!container->valet)
        co_return;
    QPointer<DomainListVC> self(this);
    // The reload's own last steps had this turn of the event loop.
    co_await delay(0s);
    if (!self || !container->valet)
        co_return;
    // Taken together with the builder's input, without a suspension between, so it describes the
    // very lists the rows are made from. If Valet's lists change during the loop, applyFilter sees
    // another signature and builds anew.
    QList<const void*> signature = currentSignature();
    DomainRowBuilder builder(container->valet->sites, container->valet->proxies);
    bool shared = false;
    // Each round makes a share of the rows and then gives the event loop a turn; a list finished
    // in the first share does not wait here.
    while (!builder.make(8)) {
        shared = true;
        co_await delay(0s);
        if (!self)
            co_return;
    }
    m_preparedRows = builder.rows();
    m_preparedIndex = builder.index();
    m_preparedSignature = std::move(signature);
    // The rows are shown (sorted, counted, handed to the table) in a turn of their own, not in
    // the last share's.
    if (shared)
        co_await delay(0s);
}

void DomainListVC::reloadDomains()
{
    start(reloadDomainsAsync());
}

// Does not filter by itself, since the end of the busy period does.
QCoro::Task<> DomainListVC::reloadDomainsAsync()
{
    QPointer<DomainListVC> self(this);
    QCoro::Task<> busyRun_ = runWithBusyUI([self] { return refreshOf(self); });
    co_await std::move(busyRun_);
}

// Reloads without disabling the table. As no busy period ends here, the rows have to be shown
// explicitly.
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
    // The completion writes to this local by reference, which holds because the run is awaited
    // below, while this frame still exists.
    std::shared_ptr<ValetListable> found;
    QCoro::Task<> busyRun_ = runWithBusyUI(
        [self] { return refreshOf(self); },
        [self, name, folder, &found] {
            if (self && self->selectDomain(name, folder))
                found = self->selectedDomain();
        });
    co_await std::move(busyRun_);
    // The action is a toggle, so it is called only for a domain that is not secured yet.
    if (self && found && secure && !found->getListableSecured())
        co_await m_actions.toggleSecureOf(found);
}

bool DomainListVC::selectDomain(const QString& name, std::optional<QString> folder)
{
    // Filter and search are cleared first, as either could hide the domain looked for.
    m_sidebar->setSelection(DomainListFilter::all);
    lastSearchedFor.clear();
    applyFilter();
    const DomainRows& rows = m_model->rows();
    for (int i = 0; i < rows.size(); ++i) {
        // Null for a proxy, so only sites can be selected by name.
        const auto site = rows[i].site();
        if (!site || site->name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // With a folder given, the name alone is not enough: the folder must equal the site's own
        // path or its alias path.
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
    // A busy list keeps its filter.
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
    // The 1 is the closing null that currentSignature appends.
    if (m_signature.size() != valet.sites.size() + valet.proxies.size() + 1)
        return false;
    // Walks the lists in currentSignature's order, sites before proxies, and compares without
    // building a second signature.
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

// Brings the table in line with Valet's domains, the sort order, the sidebar's filter and the
// search. Rows and index are made only for changed domains, the sorting is redone only for new
// rows or another order, and the filtering runs on each call. The selection is noted first and put
// back at the end.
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
            // A position in the full list, not a table row: with the order 5, 2, 9, table row 1
            // stands at position 2.
            selectedPosition = current.order()[selected.first().row()];
        }
    }
    // The rows (and through them the domains) of the last reload, let go of once the table shows
    // the new ones.
    std::shared_ptr<const QList<DomainRow>> previous;
    if (!m_allRows || !rowsAreCurrent()) {
        previous = std::move(m_allRows);
        QList<const void*> signature = currentSignature();
        // Prepared rows are taken only if they come from the domains Valet has now. Otherwise all
        // rows are made here in one go, from empty lists if there is no Valet.
        if (m_preparedRows && m_preparedSignature == signature) {
            m_allRows = std::move(m_preparedRows);
            m_searchIndex = std::move(m_preparedIndex);
        } else {
            DomainRowBuilder builder(container->valet ? container->valet->sites : QList<std::shared_ptr<ValetSite>>(),
                                     container->valet ? container->valet->proxies : QList<std::shared_ptr<ValetProxy>>());
            builder.make();
            m_allRows = builder.rows();
            m_searchIndex = builder.index();
        }
        m_signature = std::move(signature);
        // The old order holds positions in the old rows and means nothing for the new ones.
        m_sortedFor.reset();
        // The counts cover the whole list: they change with the rows, never with a search.
        m_sidebar->updateCounts(m_searchIndex);
    }
    // Two kinds of empty are told apart: m_sortedFor without a value means that these rows are not
    // sorted yet, while sortOrder without a value means that no column has been chosen.
    if (!m_sortedFor || *m_sortedFor != sortOrder) {
        m_sortedRows = DomainSorting::sorted(*m_allRows, m_searchIndex, sortOrder);
        m_sortedFor = sortOrder;
    }
    // Used or outdated, prepared rows are let go here, so they do not keep old domains alive.
    m_preparedRows.reset();
    m_preparedIndex = {};
    m_preparedSignature.clear();
    QList<int> shown = m_sidebar->filter(m_searchIndex, m_sortedRows, lastSearchedFor);
    // Exchanging the rows disturbs the selection for a moment; the context menu is not to follow
    // that, and is dealt with at the end.
    m_table->selectionModel()->blockSignals(true);
    m_model->setRows(DomainRows(m_allRows, std::move(shown)));
    m_table->selectionModel()->blockSignals(false);
    // Thousands of domains take as long to free as to make: they go a share at a time. (Every list
    // of rows is made as a list that may change, so the last owner may empty it.)
    if (previous && previous.use_count() == 1)
        releaseInShares(std::move(*std::const_pointer_cast<QList<DomainRow>>(previous)), this);
    // In the same list the old position still holds, and its row is found without comparing
    // identifiers. The address is a sound test because a replaced list is still held by previous,
    // so the new one cannot lie in its place. After a rebuild the domain is looked for by its key.
    if (selectedFrom && selectedFrom == m_allRows.get()) {
        if (const int row = m_model->rowOfPosition(selectedPosition); row >= 0)
            m_table->selectRow(row);
    } else {
        restoreSelection(key);
    }
    // A selection lost while the signals were blocked was not announced, so the menu is told here;
    // without an earlier selection it is told in any case.
    if (selectionKey() != key || key.isEmpty())
        reloadContextMenu();
    m_noResults->setVisible(m_model->rows().isEmpty() && !m_sidebar->isBusy());
    Q_EMIT domainsShown();
}

void DomainListVC::applySortOrder(std::optional<DomainSortOrder> order)
{
    sortOrder = order;
    // Another order hides or reveals nothing, so the shown rows are only rearranged. m_sortedFor
    // keeps its old value, and the next applyFilter sorts the full list if the orders differ.
    reloadTable();
}

void DomainListVC::reloadTable()
{
    const QString key = selectionKey();
    const DomainRows& current = m_model->rows();
    // The model has no list of rows yet, so there is nothing to sort.
    if (!current.all()) {
        m_noResults->setVisible(!m_sidebar->isBusy());
        return;
    }
    // The shown rows in the new order, sorted from the order they are shown in. They are always
    // the list's own rows, which its index describes.
    Q_ASSERT(current.all() == m_allRows);
    QList<int> order = current.order();
    DomainSorting::sort(order, *current.all(), m_searchIndex, sortOrder);
    m_table->selectionModel()->blockSignals(true);
    m_model->setRows(DomainRows(current.all(), std::move(order)));
    m_table->selectionModel()->blockSignals(false);
    restoreSelection(key);
    m_noResults->setVisible(m_model->rows().isEmpty() && !m_sidebar->isBusy());
}

// Context menu -----------------------------------------------------------------------------

QString DomainListVC::contextMenuTitle() const
{
    const auto domain = selectedDomain();
    const QString actions = localized(QStringLiteral("mm_actions"));
    return domain ? actions + QStringLiteral(" (") + domainText(*domain) + QLatin1Char(')') : actions;
}

void DomainListVC::reloadContextMenu()
{
    // The menu is only marked here and filled when it is opened, so moving through the rows builds
    // no menus.
    m_contextMenuStale = true;
    const bool selected = selectedDomain() != nullptr;
    // Made with the first selected domain and used again for later ones.
    if (selected && !m_contextMenu) {
        m_contextMenu = new QMenu(this);
        // Opened from the Sites menu, it is made as it opens.
        connect(m_contextMenu, &QMenu::aboutToShow, this, [this] {
            if (m_contextMenuStale)
                refreshContextMenu();
        });
    }
    // Without a selection, a null menu and the plain title are announced.
    const std::pair<QMenu*, QString> announced{selected ? m_contextMenu.data() : nullptr, contextMenuTitle()};
    // Listeners hear only of another menu or another title, not of each call.
    if (m_announcedContextMenu == announced)
        return;
    m_announcedContextMenu = announced;
    Q_EMIT contextMenuChanged(announced.first, announced.second);
}

// Null without a selected domain. A stale menu is filled before it is returned, so aboutToShow
// finds it ready and does not fill it twice.
QMenu* DomainListVC::contextMenu()
{
    if (!selectedDomain())
        return nullptr;
    if (!m_contextMenu || m_contextMenuStale)
        refreshContextMenu();
    return m_contextMenu;
}

void DomainListVC::refreshContextMenu()
{
    if (!m_contextMenu)
        reloadContextMenu();
    // reloadContextMenu makes a menu only for a selected domain, so there may still be none.
    if (!m_contextMenu)
        return;
    // Cleared after the call above, which sets it.
    m_contextMenuStale = false;
    // The submenus of the last domain go with its rows.
    for (QMenu* submenu : m_contextMenu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        delete submenu;
    // Removes the actions only; the submenus are children of the menu and outlive it, hence their
    // deletion beforehand.
    m_contextMenu->clear();
    if (const auto site = selectedSite())
        m_menus.fillSiteMenu(m_contextMenu, site);
    else if (const auto proxy = selectedProxy())
        m_menus.fillProxyMenu(m_contextMenu, proxy);
}

