// Times the PHP management windows' models on the demo machine: the doctor's full check, and the
// version manager's list of the 13 PHP formulae with Homebrew's outdated information. Each reports
// its wall time and how much of it the main thread was busy (the rest waits on the pool).

#include "BenchMain.h"
#include "TimedApplication.h"
#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "homebrew/Brew.h"
#include "homebrew/BrewPhpFormula.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "windows/WarningManager.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <functional>

namespace {

TimedApplication* app = nullptr;

QCoro::Task<> runThenQuit(std::function<QCoro::Task<>()> work, bool* done, QEventLoop* loop)
{
    co_await work();
    *done = true;
    loop->quit();
}

QCoro::Task<> detect(Container* c)
{
    co_await c->phpEnvs->reloadPhpVersions();
    c->phpEnvs->setCurrentInstall(co_await ActivePhpInstallation::load(c));
}

// The demo machine as the program binds it, its PHP versions detected and the linked one loaded.
std::shared_ptr<Container> demoMachine()
{
    auto container = std::make_shared<Container>();
    ProgramState::shared().container = container;
    container->bind(false, false);
    TestableConfigurationLoader::apply(
        TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine), *container);
    Container* c = container.get();
    bool done = false;
    QEventLoop loop;
    auto prepare = [c]() { return detect(c); };
    auto task = runThenQuit(prepare, &done, &loop);
    if (!done)
        loop.exec();
    return container;
}

// Runs the work once per iteration and reports wall and main-thread time.
void measure(benchmark::State& state, const std::function<QCoro::Task<>()>& work)
{
    qint64 mainNs = 0, wallNs = 0, longestNs = 0;
    for (auto _ : state) {
        app->reset();
        QEventLoop loop;
        bool done = false;
        QElapsedTimer wall;
        wall.start();
        auto task = runThenQuit(work, &done, &loop);
        const qint64 startNs = wall.nsecsElapsed();
        if (!done)
            loop.exec();
        wallNs += wall.nsecsElapsed();
        mainNs += startNs + app->busyNs;
        longestNs = std::max({longestNs, startNs, app->longestNs});
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = static_cast<double>(wallNs) / n / 1e6;
    state.counters["main_thread_ms"] = static_cast<double>(mainNs) / n / 1e6;
    state.counters["main_share_pct"] = 100.0 * static_cast<double>(mainNs) / static_cast<double>(wallNs);
    state.counters["longest_slice_ms"] = static_cast<double>(longestNs) / 1e6;
}

void BM_DoctorFullCheck(benchmark::State& state)
{
    const auto container = demoMachine();
    WarningManager* manager = container->warningManager.get();
    measure(state, [manager]() { return manager->checkEnvironment(); });
    state.counters["warnings"] = static_cast<double>(manager->warnings().size());
}
BENCHMARK(BM_DoctorFullCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VersionListWithOutdated(benchmark::State& state)
{
    const auto container = demoMachine();
    auto list = std::make_shared<BrewFormulaeObservable>();
    auto handler = std::make_shared<BrewPhpFormulaeHandler>(container.get(), list);
    measure(state, [handler]() { return handler->refreshPhpVersions(true); });
    state.counters["formulae"] = static_cast<double>(list->phpVersions().size());
}
BENCHMARK(BM_VersionListWithOutdated)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runTimedBenchmarks(argc, argv, app);
}
