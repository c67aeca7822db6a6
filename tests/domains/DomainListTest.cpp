/*
 * Checks how the domain list filters, searches, sorts, keeps its selection, reloads and reports
 * itself busy. Domains are turned into rows, which are snapshots: a flag changed on a domain shows
 * after invalidateRows and applyFilter. Filter, search and sort order then choose and arrange
 * positions in those rows without copying them. Some tests spell out the expected names; two
 * others compare the result with a plain calculation over many combinations. The machine is
 * declared before the list in each test, because the list works on its container and must be
 * destroyed first.
 */
#include "DomainFixture.h"

#include "domains/DomainListFilter.h"
#include "domains/DomainSorting.h"
#include "domains/DomainTableModel.h"

#include <QItemSelectionModel>
#include <algorithm>
#include <numeric>
#include <tuple>
#include <QTableView>

using namespace kwdomains;

namespace {

// Four domains that differ in kind, security, version and driver. Without a sort or a favourite,
// the list shows them in the order they are added here, with the proxy after the sites, and the
// expected names below depend on that.
struct ListMachine : DomainMachine
{
    ListMachine()
    {
        shop = addSite(QStringLiteral("shop"), true, true);
        blog = addSite(QStringLiteral("blog"), false, false, QStringLiteral("8.1"));
        api = addSite(QStringLiteral("my-api"), true, false, std::nullopt, QStringLiteral("Symfony"));
        mail = addProxy(QStringLiteral("mailpit"), true);
    }
    std::shared_ptr<ListedSite> shop, blog, api;
    std::shared_ptr<ListedProxy> mail;
};

} // namespace

TEST(DomainListFilters, CountAndFilterEveryKindOverTheWholeList)
{
    ListMachine machine;
    // Set before the list is made, so its first rows already carry the flag and nothing needs
    // invalidating.
    machine.mail->favorited = true;
    DomainListVC list(machine.container.get());
    list.lastSearchedFor = QStringLiteral("shop");
    list.applyFilter();
    // The https row already has the favourite mailpit ahead of shop. The row for `all` is in plain
    // order and is replaced further down by the order with the favourite first.
    const struct
    {
        DomainListFilter filter;
        int count;
        QStringList shown; // with no search
    } cases[] = {
        {DomainListFilter::all, 4, {"shop", "blog", "my-api", "mailpit"}},
        {DomainListFilter::favorites, 1, {"mailpit"}},
        {DomainListFilter::http, 2, {"blog", "my-api"}},
        {DomainListFilter::https, 2, {"mailpit", "shop"}},
        {DomainListFilter::linked, 2, {"shop", "my-api"}},
        {DomainListFilter::parked, 1, {"blog"}},
        {DomainListFilter::proxy, 1, {"mailpit"}},
        {DomainListFilter::global, 2, {"shop", "my-api"}},
        {DomainListFilter::isolated, 1, {"blog"}},
    };
    for (const auto& c : cases) {
        // The search does not change the counts.
        EXPECT_EQ(list.sidebarModel()->count(c.filter), c.count) << qPrintable(DomainListFilters::name(c.filter));
    }
    // No applyFilter follows: selectFilter itself has to filter again with the emptied search,
    // even for `all`, which is already the selection when the loop begins.
    list.lastSearchedFor.clear();
    for (const auto& c : cases) {
        list.selectFilter(c.filter);
        QStringList expected = c.shown;
        // Favourites come first when no sort was chosen.
        if (c.filter == DomainListFilter::all)
            expected = {"mailpit", "shop", "blog", "my-api"};
        EXPECT_EQ(DomainMachine::names(list), expected) << qPrintable(DomainListFilters::name(c.filter));
    }
}

// The search is split at spaces and each word must occur somewhere in the name. "api my" finds
// my-api although the words are the other way round, while "my shop" finds nothing, since no
// single name holds both. A search of blanks has no words and so keeps every row.
TEST(DomainListFilters, SearchWordsMatchTheNameOnlyInAnyOrderAndCase)
{
    ListMachine machine;
    DomainListVC list(machine.container.get());
    const struct
    {
        const char* search;
        QStringList shown;
    } cases[] = {
        {"", {"shop", "blog", "my-api", "mailpit"}},
        {"   ", {"shop", "blog", "my-api", "mailpit"}},
        {"SHOP", {"shop"}},
        {"api my", {"my-api"}},
        {"my shop", {}},
        {"test", {}},            // the TLD is not searched
        {"Sites", {}},           // nor the folder
        {"127.0.0.1", {}},       // nor a proxy's target
        {"p", {"shop", "my-api", "mailpit"}},
    };
    for (const auto& c : cases) {
        list.lastSearchedFor = QString::fromUtf8(c.search);
        list.applyFilter();
        EXPECT_EQ(DomainMachine::names(list), c.shown) << c.search;
        // Still four, even where the search leaves no row: the sidebar counts domains, not
        // matches.
        EXPECT_EQ(list.sidebarModel()->count(DomainListFilter::all), 4);
    }
}

// Five domains whose order differs from column to column. Versions are compared number by number,
// so 8.10 comes after 8.3, although as text it would come before it.
TEST(DomainSorting, ColumnsSortBothWaysWithFavouritesFirstAndVersionsByNumber)
{
    DomainMachine machine;
    auto a = machine.addSite(QStringLiteral("alpha"), true, false, QStringLiteral("8.10"));
    auto b = machine.addSite(QStringLiteral("Beta"), false, true, QStringLiteral("8.3"));
    auto c = machine.addSite(QStringLiteral("crm"), true, false, QStringLiteral("7.4"), QString());
    auto unknown = machine.addSite(QStringLiteral("delta"), true, false);
    auto proxy = machine.addProxy(QStringLiteral("echo"), true);
    // Leaves crm with no driver at all, which is what the type column has to place after the named
    // ones.
    c->driver.reset();
    DomainListVC list(machine.container.get());
    const auto sorted = [&](std::optional<DomainSortOrder> order) {
        // The favourite flag is changed further down on the domain itself; without this call the
        // rows would still hold the old value.
        list.invalidateRows();
        list.sortOrder = order;
        list.applyFilter();
        return DomainMachine::names(list);
    };
    using K = DomainSortKey;
    // With no active PHP "delta" serves "???"; a proxy has no version: both stay last.
    EXPECT_EQ(sorted(DomainSortOrder{K::php, true}), (QStringList{"crm", "Beta", "alpha", "delta", "echo"}));
    EXPECT_EQ(sorted(DomainSortOrder{K::php, false}), (QStringList{"alpha", "Beta", "crm", "delta", "echo"}));
    // Names are compared by code unit, so the capital B of "Beta" (66) comes before the small a of
    // "alpha" (97).
    EXPECT_EQ(sorted(DomainSortOrder{K::domain, true}), (QStringList{"Beta", "alpha", "crm", "delta", "echo"}));
    EXPECT_EQ(sorted(DomainSortOrder{K::domain, false}), (QStringList{"echo", "delta", "crm", "alpha", "Beta"}));
    // Beta and echo are the secured ones and come first. Within each group the rows tie and keep
    // the list's own order.
    EXPECT_EQ(sorted(DomainSortOrder{K::secure, true}), (QStringList{"Beta", "echo", "alpha", "crm", "delta"}));
    // "ZZZ" for no driver sorts after the drivers, "proxy" after upper-case names.
    EXPECT_EQ(sorted(DomainSortOrder{K::type, true}), (QStringList{"alpha", "Beta", "delta", "crm", "echo"}));
    // Linked sites, then the parked Beta, then the proxy; alpha, crm and delta tie and stay in
    // list order.
    EXPECT_EQ(sorted(DomainSortOrder{K::kind, true}), (QStringList{"alpha", "crm", "delta", "Beta", "echo"}));
    // A favourite heads every order, both ways.
    unknown->favorited = true;
    EXPECT_EQ(sorted(DomainSortOrder{K::domain, true}).first(), QStringLiteral("delta"));
    EXPECT_EQ(sorted(DomainSortOrder{K::domain, false}).first(), QStringLiteral("delta"));
    // With no order chosen only the favourite moves; the others stay as they were added.
    EXPECT_EQ(sorted(std::nullopt), (QStringList{"delta", "alpha", "Beta", "crm", "echo"}));
}

TEST(DomainListSelection, KeptByIdentityAcrossFilterSortAndReloadAndLostWhenFilteredOut)
{
    ListMachine machine;
    DomainListVC list(machine.container.get());
    // The unsorted rows are shop, blog, my-api and mailpit, so row 2 is my-api.
    list.tableView()->selectRow(2); // my-api
    ASSERT_EQ(list.selectedSite(), machine.api);
    list.applySortOrder(DomainSortOrder{DomainSortKey::domain, true});
    EXPECT_EQ(list.selectedSite(), machine.api);
    // A reload makes new objects for the same domains: the same domain stays selected.
    machine.scanner->sites = {std::make_shared<ListedSite>(machine.container.get(), QStringLiteral("my-api"), QStringLiteral("test"),
                                                           QStringLiteral("/Users/jane/Sites/my-api"), false, QString(), QString(), true),
                              machine.shop};
    // The scanner no longer returns blog, so under the domain sort the rows become mailpit,
    // my-api, shop, and my-api moves from row 2 to row 1. A selection remembered by row number
    // would now be on shop.
    kwtest::runTask(list.reloadDomainsWithoutUI());
    // Fatal, because the lines below dereference the site.
    ASSERT_TRUE(list.selectedSite());
    // The machine still holds the old object, so the new one cannot have been given the same
    // address and the comparison is sound.
    EXPECT_NE(list.selectedSite(), machine.api);
    EXPECT_EQ(list.selectedSite()->name, QStringLiteral("my-api"));
    EXPECT_EQ(list.contextMenuTitle(), QStringLiteral("Actions (my-api.test)"));
    // Filtered out: lost, and not back when the filter is lifted.
    list.lastSearchedFor = QStringLiteral("shop");
    // Applying the filter drops the selection for good, because my-api is no longer among the
    // rows; the context menu goes with it.
    list.applyFilter();
    EXPECT_FALSE(list.selectedDomain());
    EXPECT_EQ(list.contextMenu(), nullptr);
    list.lastSearchedFor.clear();
    list.applyFilter();
    EXPECT_FALSE(list.selectedDomain());
}

TEST(DomainListBusy, CountedWithOneOverlayTimer)
{
    ListMachine machine;
    DomainListVC list(machine.container.get());
    // Two busy periods overlap. The table stays disabled and the sidebar busy until each has been
    // ended by its own setUINotBusy.
    list.setUIBusy();
    list.setUIBusy();
    EXPECT_TRUE(list.sidebarModel()->isBusy());
    EXPECT_FALSE(list.tableView()->isEnabled());
    list.setUINotBusy();
    EXPECT_TRUE(list.isBusy()) << "one end of two busy periods leaves the list busy";
    QElapsedTimer clock;
    clock.start();
    // The overlay is due 50 ms after the list became busy. The 30 seconds are only a limit for a
    // slow machine; the loop ends as soon as the overlay is there.
    while (!list.overlayShown() && clock.elapsed() < 30000)
        kwtest::spinFor(10);
    EXPECT_TRUE(list.overlayShown());
    list.setUINotBusy();
    EXPECT_FALSE(list.overlayShown());
    EXPECT_TRUE(list.tableView()->isEnabled());
    EXPECT_FALSE(list.sidebarModel()->isBusy());
    // A short busy period never shows the overlay, also when another one follows.
    list.setUIBusy();
    list.setUINotBusy();
    list.setUIBusy();
    list.setUINotBusy();
    // More than twice the overlay's delay, so a timer left over from either short period would
    // have fired by now.
    kwtest::spinFor(120);
    EXPECT_FALSE(list.overlayShown());
    // While busy the sidebar's choice is ignored.
    list.setUIBusy();
    // The choice is dropped, not put off: the selection is still `all`.
    list.selectFilter(DomainListFilter::proxy);
    EXPECT_EQ(list.sidebarModel()->selection(), DomainListFilter::all);
    list.setUINotBusy();
}

TEST(DomainListReload, WaitsForAReloadUnderWayAndAlwaysClearsValetsBusyFlag)
{
    ListMachine machine;
    DomainListVC list(machine.container.get());
    // Nothing is really reloading. The flag is set by hand to play the other reload, and has to be
    // cleared by hand to let the waiting one go on.
    machine.container->valet->isBusy = true; // another part reloads
    machine.scanner->sites.append(std::make_shared<ListedSite>(machine.container.get(), QStringLiteral("fresh"), QStringLiteral("test"),
                                                               QStringLiteral("/Users/jane/Sites/fresh"), false, QString(), QString(), true));
    bool done = false;
    // The lambda captures nothing on purpose: the closure dies at the end of this statement while
    // its coroutine is still suspended, so captures would dangle. References passed as parameters
    // are kept in the coroutine's frame, and `list` and `done` outlive it.
    [](DomainListVC& list, bool& done) -> QCoro::Task<> {
        co_await list.reloadDomainsWithoutUI();
        done = true;
    }(list, done);
    // Long enough for the reload to finish if it did not wait.
    kwtest::spinFor(100);
    EXPECT_FALSE(done) << "the reload waits for the one under way";
    // That reload ends with the new site.
    machine.container->valet->sites = machine.scanner->sites;
    // The waiting reload sees this the next time events are processed, with the sites from the
    // line above already in place.
    machine.container->valet->isBusy = false;
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 30000)
        kwtest::spinFor(10);
    EXPECT_TRUE(done);
    EXPECT_TRUE(DomainMachine::names(list).contains(QStringLiteral("fresh")));

    // Now nothing else is reloading, so this call does the whole work itself, and both busy flags
    // have to be down when its task ends.
    kwtest::runTask(list.reloadDomainsAsync());
    EXPECT_FALSE(machine.container->valet->isBusy);
    EXPECT_FALSE(list.isBusy());
}

TEST(DomainListEmptyState, ShownOnlyForAnEmptyListThatIsNotBusy)
{
    DomainMachine machine;
    DomainListVC list(machine.container.get());
    // Any work begun by opening the list has to end first, since a busy list hides the view.
    DomainMachine::settle(list);
    EXPECT_TRUE(list.domains().isEmpty());
    // isHidden tells what was set on the view itself; isVisible would also be false for as long as
    // the window around it is not shown.
    EXPECT_FALSE(list.noResultsView()->isHidden());
    list.setUIBusy();
    EXPECT_TRUE(list.noResultsView()->isHidden());
    list.setUINotBusy();
    EXPECT_FALSE(list.noResultsView()->isHidden());
    machine.addSite(QStringLiteral("shop"));
    // No invalidateRows here: a site that was added, unlike a changed flag, has to be noticed by
    // applyFilter itself.
    list.applyFilter();
    EXPECT_TRUE(list.noResultsView()->isHidden());
}

// Runs the list through every pairing of the filters, searches and sort orders below and compares
// the names with those of a reference that filters first and sorts afterwards.
TEST(DomainListFilters, AFilterOfTheSortedListIsTheSortOfTheFilteredRows)
{
    // Names, flags and versions that tie and differ in every column, favourites among them.
    DomainMachine machine;
    const char* names[] = {"alpha", "Beta", "crm", "delta", "echo", "alpha-two", "Zulu", "beta", "shop", "shop-api"};
    const char* versions[] = {"8.10", "8.3", "7.4", nullptr, "8.3"};
    const char* drivers[] = {"Laravel", "Symfony", "", "Laravel", "WordPress"};
    for (int i = 0; i < 10; ++i) {
        // The moduli differ so that the properties mix: sites 0, 3, 6 and 9 are parked, the even
        // ones secured, and delta and shop (3 and 8) have no version of their own.
        auto site = machine.addSite(QString::fromLatin1(names[i]), i % 3 != 0, i % 2 == 0,
                                    versions[i % 5] ? std::optional<QString>(QString::fromLatin1(versions[i % 5])) : std::nullopt,
                                    QString::fromLatin1(drivers[i % 5]));
        if (!*drivers[i % 5])
            site->driver.reset();
        // Favours sites 1, 5 and 9, which with mailpit makes the four favourites counted at the
        // end.
        site->favorited = i % 4 == 1;
    }
    machine.addProxy(QStringLiteral("mailpit"), true)->favorited = true;
    machine.addProxy(QStringLiteral("search"), false);
    DomainListVC list(machine.container.get());
    // Works on fresh rows and on each name alone, with no state left from an earlier search. The
    // name is lowered before the comparison, so this relies on searchWords giving lower-case
    // words; a search without words keeps whatever the filter lets through.
    const auto reference = [&](DomainListFilter filter, const QString& search, const std::optional<DomainSortOrder>& order) {
        const QList<DomainRow> rows = DomainRow::makeAll(machine.container->valet->getDomainListable());
        const QStringList words = DomainListSidebarModel::searchWords(search);
        QList<int> kept;
        for (int i = 0; i < rows.size(); ++i) {
            bool all = DomainListFilters::matches(filter, *rows[i].domain);
            for (const QString& word : words)
                all = all && rows[i].name.toLower().contains(word);
            if (all)
                kept.append(i);
        }
        DomainSorting::sort(kept, rows, DomainSearchIndex::of(rows), order);
        QStringList shown;
        for (int i : kept)
            shown.append(rows[i].name);
        return shown;
    };
    std::vector<std::optional<DomainSortOrder>> orders{std::nullopt};
    // Counts on the sort keys having the values 0 to 4 without gaps; a new key needs a higher
    // limit here or it goes untested. Both directions of five keys plus no order make 11 orders.
    for (int key = 0; key < 5; ++key)
        for (bool ascending : {true, false})
            orders.push_back(DomainSortOrder{static_cast<DomainSortKey>(key), ascending});
    // Holding the pointer keeps these rows alive, so the comparison at the end proves that it is
    // still the same list object.
    const std::shared_ptr<const QList<DomainRow>> rows = list.domains().all();
    for (const auto& order : orders) {
        list.sortOrder = order;
        for (DomainListFilter filter : DomainListFilters::allCases()) {
            list.selectFilter(filter);
            // "hab", "tb", "pshop" and "oz" stand where one name ends and the next begins.
            for (const char* search : {"", "a", "SHOP", "e t", "zz", "hab", "tb", "pshop", "oz", "a a"}) {
                // Under the filter `all`, "e t" leaves Beta, delta and beta, the names with both
                // letters. "hab" would be found if "alpha" and "Beta" were searched as one joined
                // text, yet no name holds it, so nothing may be shown.
                list.lastSearchedFor = QString::fromLatin1(search);
                list.applyFilter();
                // On failure the order is printed as the key's number, with -1 for no order.
                EXPECT_EQ(DomainMachine::names(list), reference(filter, list.lastSearchedFor, order))
                    << qPrintable(DomainListFilters::name(filter)) << " '" << search << "' "
                    << (order ? int(order->key) : -1) << (order && !order->ascending ? " descending" : "");
            }
        }
    }
    EXPECT_EQ(list.domains().all(), rows) << "filtering and sorting never copy the rows";
    EXPECT_EQ(list.sidebarModel()->count(DomainListFilter::favorites), 4);
}

// A reload that also prepares the rows must not leave the list with outdated ones, neither right
// after it nor after a later change.
TEST(DomainListReload, RowsMadeAheadByAReloadShowTheNewDomainsAndLaterChanges)
{
    ListMachine machine;
    DomainListVC list(machine.container.get());
    const auto before = list.domains().all();
    machine.scanner->sites.append(std::make_shared<ListedSite>(machine.container.get(), QStringLiteral("fresh"), QStringLiteral("test"),
                                                               QStringLiteral("/Users/jane/Sites/fresh"), false, QString(), QString(), true));
    kwtest::runTask(list.reloadDomainsWithoutUI());
    // The reload puts a new rows object in place; `before` keeps the old one alive, so the two
    // addresses cannot be equal by chance.
    EXPECT_NE(list.domains().all(), before);
    EXPECT_TRUE(DomainMachine::names(list).contains(QStringLiteral("fresh")));
    EXPECT_EQ(list.sidebarModel()->count(DomainListFilter::all), 5);
    // A change of a domain's flags after the reload is shown by the next filter.
    for (const auto& site : machine.container->valet->sites)
        if (site->name == QStringLiteral("fresh"))
            site->favorited = true;
    // The rows took their copy of the flag before it was set, so they have to be made again. As a
    // favourite, fresh then moves from behind the older sites to the top.
    list.invalidateRows();
    list.applyFilter();
    EXPECT_EQ(DomainMachine::names(list).first(), QStringLiteral("fresh"));
    EXPECT_EQ(list.sidebarModel()->count(DomainListFilter::favorites), 1);
}

TEST(DomainListOpening, ALongListShowsItselfBusyAndThenEveryDomainAShortOneAtOnce)
{
    DomainMachine machine;
    // Goes past the number of rows that are made at once, which is what sends the list down the
    // gradual path.
    const qsizetype many = DomainListVC::rowsMadeAtOnce + 500;
    // The numbers are padded to five digits, so the first site is "site-00000". Even numbers are
    // linked, odd ones parked.
    for (qsizetype i = 0; i < many; ++i)
        machine.addSite(QStringLiteral("site-%1").arg(i, 5, 10, QLatin1Char('0')), i % 2 == 0);
    machine.addProxy(QStringLiteral("mailpit"));
    {
        DomainListVC list(machine.container.get());
        // Its rows are made a share at a time while it shows itself busy.
        EXPECT_TRUE(list.isBusy());
        EXPECT_TRUE(list.domains().isEmpty());
        // Both conditions are needed: the list must no longer be busy and no started work may be
        // left before the rows are counted.
        ASSERT_TRUE(kwtest::spinUntil([&] { return !list.isBusy() && list.pendingWork() == 0; }));
        EXPECT_EQ(list.domains().size(), many + 1);
        // Rounded up because counting starts at the even number 0: 5 sites would give 3 linked
        // ones (0, 2 and 4).
        EXPECT_EQ(list.sidebarModel()->count(DomainListFilter::linked), (many + 1) / 2);
        EXPECT_EQ(list.domains().first().name, QStringLiteral("site-00000"));
        EXPECT_FALSE(list.noResultsView()->isVisible());
    }
    // The first list is gone by the end of its block. Three sites and the proxy remain, few enough
    // for the constructor to make all rows itself, so nothing is waited for below.
    machine.scanner->sites = machine.scanner->sites.mid(0, 3);
    machine.container->valet->sites = machine.scanner->sites;
    DomainListVC shortList(machine.container.get());
    EXPECT_FALSE(shortList.isBusy());
    EXPECT_EQ(DomainMachine::names(shortList), (QStringList{"site-00000", "site-00001", "site-00002", "mailpit"}));
}

// Compares the sorter, which works with the search index, with a reference that reads only the
// rows. The data is full of ties, so a sort that is not stable or that compares just the start of
// a name gives a different order.
TEST(DomainSorting, EveryOrderEqualsTheStableSortOfTheRowsThemselves)
{
    // Names of every kind, then the same names behind a prefix they all share; among them names
    // alike in their first eight code units and beyond, equal names, and names one code unit
    // longer than another.
    for (const QString& prefix : {QString(), QStringLiteral("clients-portal-")}) {
        SCOPED_TRACE(prefix.toStdString());
        DomainMachine machine;
        const char* drivers[] = {"Laravel", "Symfony", "laravel", "WordPress"};
        const char* versions[] = {"8.10", "8.3", "7.4", "8.2"};
        for (int i = 0; i < 60; ++i) {
            // The numbers repeat after 23 sites while the "B" follows a cycle of 3, which yields
            // equal names: sites 1 and 47 are both "site-14", and site 24 is "Bsite-14".
            auto site = machine.addSite(
                prefix + QStringLiteral("%1site-%2")
                             .arg(i % 3 == 0 ? QStringLiteral("B") : QString())
                             .arg((i * 37) % 23),
                i % 2 == 0, i % 5 == 0,
                i % 7 == 0 ? std::nullopt : std::optional<QString>(QString::fromLatin1(versions[i % 4])),
                QString::fromLatin1(drivers[i % 4]));
            site->favorited = i % 11 == 0;
        }
        // All ten share the eight units "shopfron", so the ninth or a later one decides. The first
        // and fourth are equal and can be told apart only by their place in the list. The last two
        // hold characters beyond ASCII, one of them a surrogate pair in UTF-16.
        const QString alike[] = {QStringLiteral("shopfront-eu-west"), QStringLiteral("shopfront-eu-west-2"),
                                 QStringLiteral("shopfront-eu-east"), QStringLiteral("shopfront-eu-west"),
                                 QStringLiteral("shopfront-eu-wesT"), QStringLiteral("shopfront-eu-west-1"),
                                 QStringLiteral("shopfronT"),         QStringLiteral("shopfront"),
                                 QStringLiteral("shopfront-\u00e9u"), QStringLiteral("shopfront-\U0001F600")};
        for (int i = 0; i < 10; ++i)
            machine.addSite(prefix + alike[i], i % 2 == 0, i % 3 == 0)->favorited = i == 4;
        // Added from proxy-5 down to proxy-0, so the list's own order is the opposite of the order
        // by name.
        for (int i = 0; i < 6; ++i)
            machine.addProxy(prefix + QStringLiteral("proxy-%1").arg(5 - i), i % 2 == 0)->favorited = i == 3;
        const QList<DomainRow> rows = DomainRow::makeAll(machine.container->valet->getDomainListable());
        const DomainSearchIndex index = DomainSearchIndex::of(rows);
        // The order as the rows themselves say it: each key compared on the row, stable, favourites first.
        const auto expected = [&rows](const std::optional<DomainSortOrder>& order) {
            // Positions are sorted rather than rows, starting as 0, 1, 2 and so on, which is the
            // list's own order and the one that ties fall back to.
            QList<int> positions(rows.size());
            std::iota(positions.begin(), positions.end(), 0);
            if (order) {
                // Used for the kind, type and domain columns; the last of these falls through to
                // the name. PHP and secure are compared separately.
                const auto text = [&](int i) -> const QString& {
                    return order->key == DomainSortKey::kind   ? rows[i].kind
                           : order->key == DomainSortKey::type ? rows[i].type
                                                               : rows[i].name;
                };
                if (order->key == DomainSortKey::php) {
                    // Rows without a version go to the end first and are left out of the sort, so
                    // they stay last in both directions.
                    auto unknown = std::stable_partition(positions.begin(), positions.end(), [&](int i) {
                        return rows[i].phpVersion.has_value();
                    });
                    std::stable_sort(positions.begin(), unknown, [&](int a, int b) {
                        const auto key = [&](int i) {
                            const VersionNumber& v = *rows[i].phpVersion;
                            // A missing patch counts as 0. For 8.10 and 8.3 the tuples are (8, 10,
                            // 0) and (8, 3, 0), so the minor number decides and 8.10 is the
                            // higher.
                            return std::tuple(v.major, v.minor, v.patch.value_or(0));
                        };
                        // Descending swaps the comparison instead of reversing the result, so
                        // equal versions keep the list's order both ways.
                        return order->ascending ? key(a) < key(b) : key(b) < key(a);
                    });
                } else {
                    std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
                        if (order->key == DomainSortKey::secure)
                            return rows[a].secured && !rows[b].secured;
                        return QString::compare(text(a), text(b), Qt::CaseSensitive) < 0;
                    });
                    // For these columns descending is the exact reverse, ties included: the two
                    // sites named "shopfront-eu-west" change places, which swapping the comparison
                    // would not do.
                    if (!order->ascending)
                        std::reverse(positions.begin(), positions.end());
                }
            }
            // Has to come after the reversal, or descending orders would end with the favourites.
            // The partition is stable, so both groups keep the order just made.
            std::stable_partition(positions.begin(), positions.end(),
                                  [&](int i) { return rows[i].favorite; });
            return positions;
        };
        std::vector<std::optional<DomainSortOrder>> orders{std::nullopt};
        for (const DomainSortKey key : {DomainSortKey::secure, DomainSortKey::domain, DomainSortKey::php,
                                        DomainSortKey::kind, DomainSortKey::type})
            for (const bool ascending : {true, false})
                orders.push_back(DomainSortOrder{key, ascending});
        for (const auto& order : orders) {
            SCOPED_TRACE(order ? DomainSorting::name(order->key).toStdString() +
                                     (order->ascending ? " up" : " down")
                               : std::string("none"));
            // Compares positions, not names, so two rows with equal names in the wrong sequence
            // count as a failure.
            EXPECT_EQ(DomainSorting::sorted(rows, index, order), expected(order));
            // A filtered order sorts the same way.
            QList<int> some;
            // Every third of the 76 rows, 26 positions from 0 to 75, stands for the rows a filter
            // has kept.
            for (int i = 0; i < rows.size(); i += 3)
                some.append(i);
            QList<int> sortedSome = some;
            DomainSorting::sort(sortedSome, rows, index, order);
            QList<int> fromAll;
            // Leaving rows out of a full order does not change how the others follow each other,
            // so the expected result is the full order with the other positions skipped.
            for (const int i : expected(order))
                if (i % 3 == 0)
                    fromAll.append(i);
            EXPECT_EQ(sortedSome, fromAll);
        }
    }
}
