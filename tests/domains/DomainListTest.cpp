#include "DomainFixture.h"

#include "domains/DomainSorting.h"
#include "domains/DomainTableModel.h"

#include <QItemSelectionModel>
#include <QTableView>

using namespace kwdomains;

namespace {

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
    machine.mail->favorited = true;
    DomainListVC list(machine.container.get());
    list.lastSearchedFor = QStringLiteral("shop");
    list.applyFilter();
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
        EXPECT_EQ(list.sidebarModel()->count(DomainListFilter::all), 4);
    }
}

TEST(DomainSorting, ColumnsSortBothWaysWithFavouritesFirstAndVersionsByNumber)
{
    DomainMachine machine;
    auto a = machine.addSite(QStringLiteral("alpha"), true, false, QStringLiteral("8.10"));
    auto b = machine.addSite(QStringLiteral("Beta"), false, true, QStringLiteral("8.3"));
    auto c = machine.addSite(QStringLiteral("crm"), true, false, QStringLiteral("7.4"), QString());
    auto unknown = machine.addSite(QStringLiteral("delta"), true, false);
    auto proxy = machine.addProxy(QStringLiteral("echo"), true);
    c->driver.reset();
    DomainListVC list(machine.container.get());
    const auto sorted = [&](std::optional<DomainSortOrder> order) {
        list.invalidateRows();
        list.sortOrder = order;
        list.applyFilter();
        return DomainMachine::names(list);
    };
    using K = DomainSortKey;
    // With no active PHP "delta" serves "???"; a proxy has no version: both stay last.
    EXPECT_EQ(sorted(DomainSortOrder{K::php, true}), (QStringList{"crm", "Beta", "alpha", "delta", "echo"}));
    EXPECT_EQ(sorted(DomainSortOrder{K::php, false}), (QStringList{"alpha", "Beta", "crm", "delta", "echo"}));
    EXPECT_EQ(sorted(DomainSortOrder{K::domain, true}), (QStringList{"Beta", "alpha", "crm", "delta", "echo"}));
    EXPECT_EQ(sorted(DomainSortOrder{K::domain, false}), (QStringList{"echo", "delta", "crm", "alpha", "Beta"}));
    EXPECT_EQ(sorted(DomainSortOrder{K::secure, true}), (QStringList{"Beta", "echo", "alpha", "crm", "delta"}));
    // "ZZZ" for no driver sorts after the drivers, "proxy" after upper-case names.
    EXPECT_EQ(sorted(DomainSortOrder{K::type, true}), (QStringList{"alpha", "Beta", "delta", "crm", "echo"}));
    EXPECT_EQ(sorted(DomainSortOrder{K::kind, true}), (QStringList{"alpha", "crm", "delta", "Beta", "echo"}));
    // A favourite heads every order, both ways.
    unknown->favorited = true;
    EXPECT_EQ(sorted(DomainSortOrder{K::domain, true}).first(), QStringLiteral("delta"));
    EXPECT_EQ(sorted(DomainSortOrder{K::domain, false}).first(), QStringLiteral("delta"));
    EXPECT_EQ(sorted(std::nullopt), (QStringList{"delta", "alpha", "Beta", "crm", "echo"}));
}

TEST(DomainListSelection, KeptByIdentityAcrossFilterSortAndReloadAndLostWhenFilteredOut)
{
    ListMachine machine;
    DomainListVC list(machine.container.get());
    list.tableView()->selectRow(2); // my-api
    ASSERT_EQ(list.selectedSite(), machine.api);
    list.applySortOrder(DomainSortOrder{DomainSortKey::domain, true});
    EXPECT_EQ(list.selectedSite(), machine.api);
    // A reload makes new objects for the same domains: the same domain stays selected.
    machine.scanner->sites = {std::make_shared<ListedSite>(machine.container.get(), QStringLiteral("my-api"), QStringLiteral("test"),
                                                           QStringLiteral("/Users/jane/Sites/my-api"), false, QString(), QString(), true),
                              machine.shop};
    kwtest::runTask(list.reloadDomainsWithoutUI());
    ASSERT_TRUE(list.selectedSite());
    EXPECT_NE(list.selectedSite(), machine.api);
    EXPECT_EQ(list.selectedSite()->name, QStringLiteral("my-api"));
    EXPECT_EQ(list.contextMenuTitle(), QStringLiteral("Actions (my-api.test)"));
    // Filtered out: lost, and not back when the filter is lifted.
    list.lastSearchedFor = QStringLiteral("shop");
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
    list.setUIBusy();
    list.setUIBusy();
    EXPECT_TRUE(list.sidebarModel()->isBusy());
    EXPECT_FALSE(list.tableView()->isEnabled());
    list.setUINotBusy();
    EXPECT_TRUE(list.isBusy()) << "one end of two busy periods leaves the list busy";
    QElapsedTimer clock;
    clock.start();
    while (!list.overlayShown() && clock.elapsed() < 5000)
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
    kwtest::spinFor(120);
    EXPECT_FALSE(list.overlayShown());
    // While busy the sidebar's choice is ignored.
    list.setUIBusy();
    list.selectFilter(DomainListFilter::proxy);
    EXPECT_EQ(list.sidebarModel()->selection(), DomainListFilter::all);
    list.setUINotBusy();
}

TEST(DomainListReload, WaitsForAReloadUnderWayAndAlwaysClearsValetsBusyFlag)
{
    ListMachine machine;
    DomainListVC list(machine.container.get());
    machine.container->valet->isBusy = true; // another part reloads
    machine.scanner->sites.append(std::make_shared<ListedSite>(machine.container.get(), QStringLiteral("fresh"), QStringLiteral("test"),
                                                               QStringLiteral("/Users/jane/Sites/fresh"), false, QString(), QString(), true));
    bool done = false;
    [](DomainListVC& list, bool& done) -> QCoro::Task<> {
        co_await list.reloadDomainsWithoutUI();
        done = true;
    }(list, done);
    kwtest::spinFor(100);
    EXPECT_FALSE(done) << "the reload waits for the one under way";
    // That reload ends with the new site.
    machine.container->valet->sites = machine.scanner->sites;
    machine.container->valet->isBusy = false;
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 5000)
        kwtest::spinFor(10);
    EXPECT_TRUE(done);
    EXPECT_TRUE(DomainMachine::names(list).contains(QStringLiteral("fresh")));

    kwtest::runTask(list.reloadDomainsAsync());
    EXPECT_FALSE(machine.container->valet->isBusy);
    EXPECT_FALSE(list.isBusy());
}

TEST(DomainListEmptyState, ShownOnlyForAnEmptyListThatIsNotBusy)
{
    DomainMachine machine;
    DomainListVC list(machine.container.get());
    DomainMachine::settle(list);
    EXPECT_TRUE(list.domains().isEmpty());
    EXPECT_FALSE(list.noResultsView()->isHidden());
    list.setUIBusy();
    EXPECT_TRUE(list.noResultsView()->isHidden());
    list.setUINotBusy();
    EXPECT_FALSE(list.noResultsView()->isHidden());
    machine.addSite(QStringLiteral("shop"));
    list.applyFilter();
    EXPECT_TRUE(list.noResultsView()->isHidden());
}
