// The domain list with 1,000 and 10,000 domains, offscreen:
// - one re-filter with 0, 1 and 3 search words for each sort order, end to end: rows counted,
//   filtered, sorted, handed to the table and the selection found again (goal: under 16 ms at
//   10,000, so that typing in the search field never drops a frame);
// - the first paint of the table;
// - the context menu built for a selected site (goal: under 1 ms).
#include "BenchMain.h"
#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/files/Paths.h"
#include "core/settings/Preferences.h"
#include "core/testing/TestableFileSystem.h"
#include "domains/DomainListVC.h"
#include "domains/Favorites.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/FakeDomainScanner.h"
#include "valet/Valet.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>

namespace {

std::shared_ptr<Container> machine(int domains)
{
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    container->filesystem = std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/Users/jane"));
    container->paths = std::make_shared<Paths>(container.get());
    container->preferences = std::make_shared<Preferences>(container.get());
    container->valet = std::make_shared<Valet>(container.get());
    container->valet->config = ValetConfiguration{QStringLiteral("test"), {QStringLiteral("/Users/jane/Sites")}, {}, {}};
    container->valet->features = {Valet::FeatureFlag::isolatedSites};
    container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
    container->phpEnvs->setAvailablePhpVersions({QStringLiteral("8.1"), QStringLiteral("8.2"), QStringLiteral("8.3")});
    container->favorites = std::make_shared<Favorites>();
    static const char* drivers[] = {"Laravel", "Symfony", "WordPress", "Drupal", "Statamic"};
    static const char* versions[] = {"8.1", "8.2", "8.3", "8.4", "8.10"};
    for (int i = 0; i < domains; ++i) {
        const QString name = QStringLiteral("project-%1-%2").arg(i % 97).arg(i);
        if (i % 20 == 19) {
            auto proxy = std::make_shared<FakeValetProxy>(name, QStringLiteral("test"), QStringLiteral("http://127.0.0.1:%1").arg(3000 + i), container.get());
            proxy->secured = i % 3 == 0;
            container->valet->proxies.append(proxy);
            continue;
        }
        auto site = std::make_shared<FakeValetSite>(container.get(), name, QStringLiteral("test"), QStringLiteral("/Users/jane/Sites/") + name,
                                                    i % 3 == 0, QStringLiteral("^8.2"), QString::fromLatin1(drivers[i % 5]), i % 2 == 0,
                                                    i % 4 == 0 ? std::optional<QString>(QString::fromLatin1(versions[i % 5])) : std::nullopt);
        site->favorited = i % 50 == 0;
        container->valet->sites.append(site);
    }
    ProgramState::shared().container = container;
    return container;
}

const char* searches[] = {"", "project", "pro 1 ject"};

void BM_Refilter(benchmark::State& state)
{
    const int domains = int(state.range(0));
    const QString search = QString::fromLatin1(searches[state.range(1)]);
    const int sortKey = int(state.range(2)); // -1: none
    auto container = machine(domains);
    DomainListVC list(container.get());
    if (sortKey >= 0)
        list.sortOrder = DomainSortOrder{static_cast<DomainSortKey>(sortKey), true};
    list.applyFilter();
    list.tableView()->selectRow(domains / 3);
    bool toggle = false;
    for (auto _ : state) {
        // Alternating texts, so that every pass filters afresh.
        list.lastSearchedFor = toggle ? search : search + QStringLiteral(" ");
        toggle = !toggle;
        list.applyFilter();
        benchmark::DoNotOptimize(list.domains().size());
    }
    state.SetItemsProcessed(state.iterations() * domains);
    state.SetLabel(("search '" + search.toStdString() + "' sort " + std::to_string(sortKey)).c_str());
}

void BM_RefilterAfterReload(benchmark::State& state)
{
    const int domains = int(state.range(0));
    auto container = machine(domains);
    DomainListVC list(container.get());
    list.sortOrder = DomainSortOrder{DomainSortKey::domain, true};
    for (auto _ : state) {
        list.invalidateRows(); // the rows are made again, as after a reload
        list.applyFilter();
    }
    state.SetItemsProcessed(state.iterations() * domains);
}

void BM_FirstPaint(benchmark::State& state)
{
    auto container = machine(int(state.range(0)));
    for (auto _ : state) {
        DomainListVC list(container.get());
        list.resize(1000, 460);
        QPixmap pixmap(list.size());
        list.render(&pixmap);
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
}

void BM_ContextMenu(benchmark::State& state)
{
    auto container = machine(int(state.range(0)));
    DomainListVC list(container.get());
    list.tableView()->selectRow(1);
    for (auto _ : state) {
        list.reloadContextMenu();
        benchmark::DoNotOptimize(list.contextMenu());
    }
    QCoreApplication::processEvents();
}

void refilterArgs(benchmark::internal::Benchmark* bench)
{
    for (int domains : {1000, 10000})
        for (int search = 0; search < 3; ++search)
            for (int sort = -1; sort < 5; ++sort)
                bench->Args({domains, search, sort});
}

} // namespace

BENCHMARK(BM_Refilter)->Apply(refilterArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefilterAfterReload)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ContextMenu)->Arg(1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
