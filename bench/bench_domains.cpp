// The domain list with 1,000, 10,000 and 100,000 domains, offscreen:
// - one re-filter with 0, 1 and 3 search words for each sort order, end to end: filtered, ordered,
//   handed to the table and the selection found again (goals: at most 5 ms at 10,000 and 50 ms at
//   100,000; from 10,000 to 100,000 the time grows at most 12x, printed as the ratio of the rates,
//   goal >= 0.83);
// - the re-filter after a reload, its rows made again, at 1,000, 10,000 and 100,000 (goal: it grows
//   with the rows, at most 12x for 10x, printed as the ratio of the rates, goal >= 0.83);
// - the window opened as the menu opens it (made, shown, its rows shown and painted, and the
//   events after): the first window of the run, after the warm-up the program runs while it idles
//   after ready (measured once per process, before any other widget), later windows at 100,
//   10,000 and 100,000 domains and the kept window shown again; and a reload that applies a scan
//   of 10,000 and 20,000 sites from disk. Each reports its longest main-thread slice in wall time,
//   longest_slice_ms (goal: at most 16 ms, one frame), with its CPU time beside it;
// - the first paint of the table;
// - the context menu of a selected site, made as it opens (goal: under 1 ms).
#include "BenchMain.h"
#include "KwAlert/KwAlert.h"
#include "platform/RunPolicy.h"
#include "TimedApplication.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/ProgramState.h"
#include "core/files/Paths.h"
#include "core/settings/Preferences.h"
#include "core/testing/TestableFileSystem.h"
#include "domains/DomainListVC.h"
#include "domains/DomainListWindowController.h"
#include "ui/WindowCoordinator.h"
// Built against a program without the warm-up (an earlier build, for its figures), the first
// window opens cold, as that program opens it.
#if __has_include("ui/WindowWarmUp.h")
#include "domains/DomainListSample.h"
#include "ui/WindowWarmUp.h"
#define KW_HAS_WARM_UP 1
#endif
#include "domains/Favorites.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/FakeDomainScanner.h"
#include "valet/Valet.h"
#include "valet/ValetProxy.h"
#include "valet/ValetFavorites.h"
#include "valet/ValetSite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <benchmark/benchmark.h>
#include <ctime>
#include <map>

namespace {

TimedApplication* app = nullptr;

std::shared_ptr<Container> makeMachine(int domains)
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
    return container;
}

// One machine per size for the whole run: making 100,000 sites takes longer than the cases.
std::shared_ptr<Container> machine(int domains)
{
    static std::map<int, std::shared_ptr<Container>> made;
    auto& container = made[domains];
    if (!container)
        container = makeMachine(domains);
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
    // A row the search keeps is selected, so that every size does the same work: the selection
    // is found again after each pass.
    list.lastSearchedFor = search;
    list.applyFilter();
    list.tableView()->selectRow(int(list.domains().size() / 3));
    bool toggle = false;
    for (auto _ : state) {
        // Alternating texts, so that every pass filters afresh.
        list.lastSearchedFor = toggle ? search : search + QStringLiteral(" ");
        toggle = !toggle;
        list.applyFilter();
        benchmark::DoNotOptimize(list.domains().size());
    }
    state.SetItemsProcessed(state.iterations() * domains);
    state.counters["selected"] = double(list.tableView()->selectionModel()->selectedRows().size());
    state.SetLabel(("search '" + search.toStdString() + "' sort " + std::to_string(sortKey) +
                    (domains == 10000 ? ", goal <= 5 ms" : domains == 100000 ? ", goal <= 50 ms" : ""))
                       .c_str());
}

QCoro::Task<> runThenQuit(std::function<QCoro::Task<>()> work, bool* done, QEventLoop* loop)
{
    co_await work();
    *done = true;
    loop->quit();
}

// Runs the event loop for a while (or until `until` holds), so that what an opening posted is
// handled and timed.
void runEventsFor(std::chrono::milliseconds most, const std::function<bool()>& until = {})
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < most.count() && !(until && until())) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Opens the domain list window as the menu does (made, shown, its rows shown, painted), with the
// events that follow; the longest of the slices is what the user waits.
struct Opening
{
    LongestSlice longest;
    Slice shown; // the show call itself
    qint64 totalWallNs = 0;
};

Opening openWindow(int domains)
{
    auto container = machine(domains);
    Opening opening;
    app->reset();
    const SliceTimer whole;
    const SliceTimer call;
    DomainListWindowController::show(true);
    opening.shown = call.elapsed();
    DomainListVC* list = DomainListWindowController::current()->list();
    // Its rows shown, and the paint and whatever else came after that.
    runEventsFor(30s, [list] { return !list->isBusy() && list->domains().size() > 0; });
    runEventsFor(100ms);
    opening.totalWallNs = whole.elapsed().wallNs;
    opening.longest.add(opening.shown);
    opening.longest.add(app->longest.slice);
    return opening;
}

// The first window of the run, as a user opens it: after the program's own warm-up, which runs
// while it idles after ready (timed beside it). Measured once per process, before anything else
// makes a widget.
struct FirstWindow
{
    LongestSlice warmUp;
    Opening opening;
};
std::optional<FirstWindow> firstWindow;

void openFirstWindow()
{
    FirstWindow first;
    machine(10000);
    // The program starts the warm-up once its menu has been rendered, its first text measured (the
    // font database built); so does this process, untimed.
    QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Karstwell"));
    app->reset();
#ifdef KW_HAS_WARM_UP
    bool warmed = false;
    WindowWarmUp::start(DomainListSample::steps(), [&warmed] { warmed = true; });
    runEventsFor(10s, [&warmed] { return warmed; });
#endif
    first.warmUp = app->longest;
    first.opening = openWindow(10000);
    WindowCoordinator::shared().close<DomainListWindowController>();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    firstWindow = first;
}

void reportOpening(benchmark::State& state, const Opening& opening)
{
    opening.longest.report(state);
    LongestSlice shown;
    shown.add(opening.shown);
    shown.report(state, "show_call");
    state.counters["shown_after_ms"] = static_cast<double>(opening.totalWallNs) / 1e6;
}

void BM_FirstWindow(benchmark::State& state)
{
    for (auto _ : state) {
        if (!firstWindow) {
            state.SkipWithError("the first window was opened by another benchmark");
            return;
        }
        state.SetIterationTime(static_cast<double>(firstWindow->opening.totalWallNs) / 1e9);
    }
    reportOpening(state, firstWindow->opening);
    firstWindow->warmUp.report(state, "warm_up_longest_slice");
}

// A window after the first: the list opened anew (a new window) with this many domains, its rows
// made (a share at a time for a long list), shown and painted.
void BM_OpenList(benchmark::State& state)
{
    Opening worst;
    for (auto _ : state) {
        const Opening opening = openWindow(int(state.range(0)));
        if (opening.longest.slice.wallNs >= worst.longest.slice.wallNs)
            worst = opening;
        state.SetIterationTime(static_cast<double>(opening.totalWallNs) / 1e9);
        state.PauseTiming();
        WindowCoordinator::shared().close<DomainListWindowController>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runEventsFor(50ms);
        state.ResumeTiming();
    }
    reportOpening(state, worst);
}

// The list's window closed and opened again (the window is kept and shown again, its rows
// current).
void BM_ReopenList(benchmark::State& state)
{
    openWindow(int(state.range(0)));
    Opening worst;
    for (auto _ : state) {
        state.PauseTiming();
        DomainListWindowController::current()->close();
        runEventsFor(50ms);
        state.ResumeTiming();
        const Opening opening = openWindow(int(state.range(0)));
        if (opening.longest.slice.wallNs >= worst.longest.slice.wallNs)
            worst = opening;
        state.SetIterationTime(static_cast<double>(opening.totalWallNs) / 1e9);
    }
    reportOpening(state, worst);
    WindowCoordinator::shared().close<DomainListWindowController>();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A Valet home in memory with this many parked sites, each with a composer.json.
std::shared_ptr<Container> scannedMachine(int sites)
{
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    container->filesystem = std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/Users/jane"));
    container->paths = std::make_shared<Paths>(container.get());
    container->preferences = std::make_shared<Preferences>(container.get());
    container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
    container->phpEnvs->setAvailablePhpVersions({QStringLiteral("8.2"), QStringLiteral("8.3")});
    container->favorites = std::make_shared<Favorites>();
    auto& fs = static_cast<TestableFileSystem&>(*container->filesystem);
    fs.createIntermediateDirectories(QStringLiteral("/Users/jane/.config/valet/Nginx"));
    fs.writeAtomicallyToFile(QStringLiteral("/Users/jane/.config/valet/config.json"),
                             QStringLiteral(R"({"tld": "test", "paths": ["/Users/jane/Sites"]})"));
    for (int i = 0; i < sites; ++i) {
        const QString folder = QStringLiteral("/Users/jane/Sites/site%1").arg(i, 5, 10, QLatin1Char('0'));
        fs.createIntermediateDirectories(folder);
        fs.writeAtomicallyToFile(folder + QStringLiteral("/composer.json"),
                                 QStringLiteral(R"({"require": {"php": "^8.2", "laravel/framework": "^11.0"}})"));
    }
    container->valet = std::make_shared<Valet>(container.get());
    return container;
}

// A reload of the open list that scans the home and applies what it found: the sites made on the
// main thread, then the rows. Every iteration applies a new set of site objects.
void BM_ApplyScan(benchmark::State& state)
{
    ValetFavorites::setLookup([] { return QStringList(); });
    static std::map<int, std::shared_ptr<Container>> made;
    auto& container = made[int(state.range(0))];
    if (!container)
        container = scannedMachine(int(state.range(0)));
    ProgramState::shared().container = container;
    DomainListVC::busyTail = 0ms;
    DomainListVC list(container.get());
    list.shouldSkipAutomaticCertificateRenewalPrompt = true;
    DomainListVC* shown = &list;
    const auto reload = [shown]() { return shown->reloadDomainsWithoutUI(); };
    qint64 mainNs = 0, wallNs = 0;
    LongestSlice longest;
    for (auto _ : state) {
        QEventLoop loop;
        bool done = false;
        app->reset();
        const SliceTimer whole;
        const SliceTimer call;
        auto task = runThenQuit(reload, &done, &loop);
        longest.add(call.elapsed());
        if (!done)
            loop.exec();
        const Slice all = whole.elapsed();
        wallNs += all.wallNs;
        mainNs += all.cpuNs;
        longest.add(app->longest.slice);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sites"] = static_cast<double>(list.domains().size());
    state.counters["wall_ms"] = static_cast<double>(wallNs) / n / 1e6;
    state.counters["main_thread_ms"] = static_cast<double>(mainNs) / n / 1e6;
    longest.report(state);
    ValetFavorites::setLookup({});
}

void BM_RefilterAfterReload(benchmark::State& state)
{
    const int domains = int(state.range(0));
    auto container = machine(domains);
    DomainListVC list(container.get());
    list.sortOrder = DomainSortOrder{DomainSortKey::domain, true};
    // The list has opened before the first pass: a long list makes its rows a share at a time in
    // the turns of the event loop, which would otherwise fall in the first passes' turns.
    runEventsFor(30s, [&list] { return !list.isBusy() && list.pendingWork() == 0; });
    for (auto _ : state) {
        list.invalidateRows(); // the rows are made again, as after a reload
        list.applyFilter();
        QCoreApplication::processEvents(); // the replaced rows are freed in a turn of their own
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
    for (int domains : {1000, 10000, 100000})
        for (int search = 0; search < 3; ++search)
            for (int sort = -1; sort < 5; ++sort)
                bench->Args({domains, search, sort});
}

} // namespace

BENCHMARK(BM_Refilter)->Apply(refilterArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefilterAfterReload)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_OpenList)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ReopenList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ApplyScan)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstPaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ContextMenu)->Arg(1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KARSTWELL_TEST_RUN", "1");
    platform::setRunPolicy(platform::RunPolicy::contained());
    KwAlert::setStopsWithoutPresenter(true);
    TimedApplication application(argc, argv);
    app = &application;
    openFirstWindow();
    // The growth from 10,000 to 100,000 domains: the rate at 100,000 over the rate at 10,000 is at
    // least 10/12 when ten times the domains take at most twelve times as long.
    std::vector<BenchRatio> growth;
    for (int search = 0; search < 3; ++search)
        for (int sort = -1; sort < 5; ++sort) {
            const std::string tail = "/" + std::to_string(search) + "/" + std::to_string(sort);
            growth.push_back({"BM_Refilter/100000" + tail, "BM_Refilter/10000" + tail, 10.0 / 12.0});
        }
    // The re-filter after a reload (its rows made again) grows with the rows, no faster: at most
    // 12x for 10x the domains, from 1,000 to 10,000 and from 10,000 to 100,000.
    growth.push_back({"BM_RefilterAfterReload/10000", "BM_RefilterAfterReload/1000", 10.0 / 12.0});
    growth.push_back({"BM_RefilterAfterReload/100000", "BM_RefilterAfterReload/10000", 10.0 / 12.0});
    return runBenchmarks(argc, argv, growth);
}
