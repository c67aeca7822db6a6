// Times the PHP management windows' models on the demo machine: the doctor's full check, and the
// version manager's list of the 13 PHP formulae with Homebrew's outdated information. Each reports
// its wall time and how much of it the main thread was busy (the rest waits on the pool).
// The version manager's render of its 13 rows is timed on the main thread with Homebrew's php
// package unknown (the linked version comes from php-config, read once per render off the main
// thread) against the same render with the package known, its floor: goal within 1.5x (ratio of
// the rates >= 0.67), one php-config run per render and none on the main thread.

#include "BenchMain.h"
#include "KwAlert/KwAlert.h"
#include "platform/RunPolicy.h"
#include "TimedApplication.h"
#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/files/Paths.h"
#include "core/process/CommandProtocol.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "homebrew/Brew.h"
#include "homebrew/BrewPhpFormula.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "php/formula/HomebrewPackage.h"
#include "windows/WarningManager.h"
#include "windows/versions/PhpVersionManagerModel.h"
#include "windows/versions/PhpVersionManagerWindowController.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <atomic>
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
    auto install = co_await ActivePhpInstallation::load(c);
    c->phpEnvs->setCurrentInstall(std::move(install));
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
    qint64 mainNs = 0, wallNs = 0;
    LongestSlice longest;
    for (auto _ : state) {
        app->reset();
        QEventLoop loop;
        bool done = false;
        QElapsedTimer wall;
        wall.start();
        const SliceTimer call;
        auto task = runThenQuit(work, &done, &loop);
        const Slice start = call.elapsed();
        if (!done)
            loop.exec();
        wallNs += wall.nsecsElapsed();
        mainNs += start.cpuNs + app->busyNs;
        longest.add(start);
        longest.add(app->longest.slice);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = static_cast<double>(wallNs) / n / 1e6;
    state.counters["main_thread_ms"] = static_cast<double>(mainNs) / n / 1e6;
    state.counters["main_share_pct"] = 100.0 * static_cast<double>(mainNs) / static_cast<double>(wallNs);
    longest.report(state);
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

// php-config as the machine has it: a shell script, run as a process (the demo machine's double
// answers at once, which would hide what a run costs); every other command goes to the double.
class ScriptPhpConfig : public CommandProtocol
{
public:
    ScriptPhpConfig(std::shared_ptr<CommandProtocol> inner, QString path) : m_inner(std::move(inner)), m_path(std::move(path))
    {
        m_script.open();
        m_script.write("#!/bin/sh\necho 8.4.1\n");
        m_script.flush();
        m_script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }
    QString execute(const QString& path, const QStringList& arguments, bool trimNewlines, bool withStandardError) override
    {
        if (path != m_path)
            return m_inner->execute(path, arguments, trimNewlines, withStandardError);
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++onMainThread;
        ++runs;
        QProcess process;
        process.start(QStringLiteral("/bin/sh"), QStringList{m_script.fileName()} + arguments);
        process.waitForFinished(10000);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        return trimNewlines ? out.trimmed() : out;
    }
    std::atomic<int> runs{0};
    std::atomic<int> onMainThread{0};

private:
    std::shared_ptr<CommandProtocol> m_inner;
    QString m_path;
    QTemporaryFile m_script;
};

// Renders the version manager's rows once per iteration (a new list of the same formulae, as a
// refresh publishes) and lets the read it starts end before the next one.
void renderRows(benchmark::State& state, bool packageKnown)
{
    const auto container = demoMachine();
    auto list = std::make_shared<BrewFormulaeObservable>();
    auto handler = std::make_unique<BrewPhpFormulaeHandler>(container.get(), list);
    BrewPhpFormulaeHandler* lister = handler.get();
    {
        QEventLoop loop;
        bool done = false;
        auto task = runThenQuit([lister]() { return lister->refreshPhpVersions(false); }, &done, &loop);
        if (!done)
            loop.exec();
    }
    if (packageKnown) {
        HomebrewPackage package;
        package.full_name = QStringLiteral("php");
        package.linked_keg = QStringLiteral("8.4.1");
        container->phpEnvs->setHomebrewPackage(package);
    } else {
        container->phpEnvs->setHomebrewPackage(std::nullopt);
    }
    auto phpConfig = std::make_shared<ScriptPhpConfig>(container->command, container->paths->phpConfig());
    container->command = phpConfig;
    PhpVersionManagerModel model(container.get(), list, std::move(handler));
    PhpVersionManagerView view(&model);
    const QList<BrewPhpFormula> formulae = list->phpVersions();
    const auto settle = [&model]() -> QCoro::Task<> { co_await model.refreshLinkedVersion(); };
    const auto waitForReads = [&] {
        QEventLoop loop;
        bool done = false;
        auto task = runThenQuit(settle, &done, &loop);
        if (!done)
            loop.exec();
    };
    waitForReads();
    const int readsBefore = model.linkedVersionReads();
    const int mainBefore = phpConfig->onMainThread;
    qint64 renderNs = 0, longestNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        list->setPhpVersions(formulae);
        const qint64 ns = timer.nsecsElapsed();
        renderNs += ns;
        longestNs = std::max(longestNs, ns);
        state.PauseTiming();
        waitForReads();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["render_ms"] = static_cast<double>(renderNs) / n / 1e6;
    state.counters["longest_render_ms"] = static_cast<double>(longestNs) / 1e6;
    // The waits add one read each; a render adds one, or none with the package known.
    state.counters["php_config_runs_per_render"] =
        static_cast<double>(model.linkedVersionReads() - readsBefore) / n - (packageKnown ? 0.0 : 1.0);
    state.counters["php_config_on_main_thread"] = static_cast<double>(phpConfig->onMainThread - mainBefore) / n;
    state.counters["rows"] = static_cast<double>(formulae.size());
}

void BM_VersionRowsRender(benchmark::State& state)
{
    renderRows(state, false);
}
BENCHMARK(BM_VersionRowsRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VersionRowsRenderPackageKnownFloor(benchmark::State& state)
{
    renderRows(state, true);
}
BENCHMARK(BM_VersionRowsRenderPackageKnownFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KARSTWELL_TEST_RUN", "1");
    platform::setRunPolicy(platform::RunPolicy::contained());
    KwAlert::setStopsWithoutPresenter(true);
    TimedApplication application(argc, argv);
    app = &application;
    return runBenchmarks(argc, argv, {{"BM_VersionRowsRender/real_time", "BM_VersionRowsRenderPackageKnownFloor/real_time", 1.0 / 1.5}});
}
