// The status menu's cost for a large machine: 20 PHP versions, 200 extension lines and 50 presets.
// Goals: the model in under 5 ms, the model and the rich menu together in under 16 ms (one frame),
// and 10 rapid busy changes rendered once with the model built once for it (builds_per_render: goal
// 1.00, its floor). And the menu of 13 versions and 40 extension lines opened and closed as the
// tray does it: the longest main-thread slice after the close, in wall time with its CPU time
// beside it (goal: at most 5 ms), against the same close after a change made while the menu was
// open (which renders it once: its floor, printed for information).
#include "BenchMain.h"
#include "TimedApplication.h"

#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/files/Paths.h"
#include "core/settings/CustomPrefs.h"
#include "core/settings/Preferences.h"
#include "core/testing/TestableFileSystem.h"
#include "support/FakeServicesManager.h"
#include "homebrew/ServicesRegistry.h"
#include "menu/MainMenu.h"
#include "menu/StatusMenuModel.h"
#include "menu/StatusMenuRenderer.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "valet/Valet.h"
#include "windows/WarningManager.h"

#include <QApplication>
#include <QMenu>

namespace {

TimedApplication* app = nullptr;

// A machine with this many PHP versions and ten ini files holding `extensionLines` extension lines.
std::shared_ptr<Container> makeMachine(int versionCount, int extensionLines, int presetCount)
{
    {
        auto c = std::make_shared<Container>();
        c->filesystem = std::make_shared<TestableFileSystem>();
        c->paths = std::make_shared<Paths>(c.get());
        c->preferences = std::make_shared<Preferences>(c.get());
        c->phpEnvs = std::make_shared<PhpEnvironments>(c.get());
        c->valet = std::make_shared<Valet>(c.get());
        c->valet->setInstalled(true);
        c->valet->version = VersionNumber(4, 5);
        c->valet->latestVersion = VersionNumber(4, 6);
        c->warningManager = std::make_shared<WarningManager>(c.get(), false);

        QStringList versions;
        QMap<QString, std::shared_ptr<PhpInstallation>> installations;
        for (int i = 0; i < versionCount; ++i) {
            const QString version = QStringLiteral("%1.%2").arg(5 + i / 5).arg(i % 5);
            versions << version;
            installations.insert(
                version, std::make_shared<PhpInstallation>(c.get(), version, PhpInstallation::Probe()));
        }
        c->phpEnvs->setAvailablePhpVersions(versions);
        c->phpEnvs->setCachedPhpInstallations(installations);
        c->phpEnvs->setBrewPhpAlias(versions.first());

        ActivePhpInstallation::Probe probe;
        probe.phpConfigExists = true;
        probe.version = VersionNumber(5, 0, 3);
        probe.memoryLimit = QStringLiteral("512M");
        probe.uploadMaxFilesize = QStringLiteral("128M");
        probe.postMaxSize = QStringLiteral("128M");
        for (int file = 0; file < 10; ++file) {
            QString contents = QStringLiteral("[PHP]\n");
            for (int line = 0; line < extensionLines / 10; ++line)
                contents += (line % 3 ? QString() : QStringLiteral(";")) +
                            QStringLiteral("extension=ext_%1_%2.so\n").arg(file).arg(line);
            if (file == 9)
                contents += QStringLiteral("xdebug.mode=debug,develop\n");
            probe.iniFiles << PhpConfigurationFile::Snapshot{
                QStringLiteral("/opt/homebrew/etc/php/5.0/conf.d/ext-%1.ini").arg(file), contents};
        }
        c->phpEnvs->setCurrentInstall(std::make_shared<ActivePhpInstallation>(c.get(), probe));

        CustomPrefs prefs = c->preferences->customPreferences();
        QList<Preset> presets;
        for (int i = 0; i < presetCount; ++i)
            presets << Preset{QStringLiteral("Preset <%1>").arg(i),
                              QStringLiteral("5.%1").arg(i % 5),
                              {{QStringLiteral("xdebug"), i % 2 == 0}},
                              {{QStringLiteral("memory_limit"), QStringLiteral("%1M").arg(128 + i)}}};
        prefs.presets = presets;
        c->preferences->setCustomPreferences(prefs);
        ProgramState::shared().container = c;
        auto services = std::make_shared<FakeServicesManager>(c.get(), std::make_shared<ServicesRegistry>(c.get()));
        services->applyFixedStatus();
        c->servicesManager = services;
        return c;
    }
}

std::shared_ptr<Container> largeMachine()
{
    static const std::shared_ptr<Container> container = makeMachine(20, 200, 50);
    ProgramState::shared().container = container;
    return container;
}

// The menu the user has: 13 versions and 40 extension lines.
std::shared_ptr<Container> thirteenVersions()
{
    static const std::shared_ptr<Container> container = makeMachine(13, 40, 5);
    ProgramState::shared().container = container;
    return container;
}

// Opens and closes the status menu as the tray does, with the event loop running after the close
// until it is quiet again; `change` runs while the menu is open.
void openAndClose(benchmark::State& state, bool changeWhileOpen)
{
    const auto container = thirteenVersions();
    MainMenu::resetForTesting();
    MainMenu& menu = MainMenu::shared();
    menu.useContainer(container);
    menu.statusItem();
    menu.setStatusItemEnabled(true);
    menu.rebuild();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LongestSlice longest;
    int renders = 0;
    for (auto _ : state) {
        state.PauseTiming();
        menu.menuDidBeginTracking();
        if (changeWhileOpen) {
            container->phpEnvs->setBusy(false);
            menu.rebuild();
        }
        QCoreApplication::processEvents();
        app->reset();
        const int before = menu.renderCount();
        state.ResumeTiming();
        const SliceTimer close;
        menu.menuDidEndTracking();
        longest.add(close.elapsed());
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        longest.add(app->longest.slice);
        renders += menu.renderCount() - before;
    }
    longest.report(state, "longest_slice_after_close");
    state.counters["renders_per_close"] = benchmark::Counter(renders, benchmark::Counter::kAvgIterations);
    state.SetLabel(changeWhileOpen ? "renders once" : "goal <= 5 ms");
}

void BM_BuildModel(benchmark::State& state)
{
    const auto container = largeMachine();
    for (auto _ : state)
        benchmark::DoNotOptimize(StatusMenuModel::build(container.get()));
}
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMillisecond);

void BM_BuildAndRenderRich(benchmark::State& state)
{
    const auto container = largeMachine();
    QMenu menu;
    for (auto _ : state) {
        StatusMenuRenderer::renderRich(&menu, StatusMenuModel::build(container.get()), container.get(),
                                       [](const StatusMenuItem&) {});
        // The previous rendering's widgets go with the event loop, as they do in the program.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_BuildAndRenderRich)->Unit(benchmark::kMillisecond);

void BM_TenBusyChanges(benchmark::State& state)
{
    const auto container = largeMachine();
    MainMenu& menu = MainMenu::shared();
    menu.useContainer(container);
    menu.statusItem();
    QCoreApplication::processEvents();
    int renders = 0;
    int builds = 0;
    for (auto _ : state) {
        const int before = menu.renderCount();
        const int buildsBefore = menu.buildCount();
        for (int i = 0; i < 10; ++i) {
            container->phpEnvs->setBusy(i % 2 == 0);
            menu.rebuild();
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        renders += menu.renderCount() - before;
        builds += menu.buildCount() - buildsBefore;
    }
    // The floor is one build per render: the model is made only for the rows that show it.
    state.counters["renders_per_10_changes"] =
        benchmark::Counter(renders, benchmark::Counter::kAvgIterations);
    state.counters["builds_per_10_changes"] =
        benchmark::Counter(builds, benchmark::Counter::kAvgIterations);
    state.counters["builds_per_render"] = renders > 0 ? double(builds) / double(renders) : 0.0;
}
BENCHMARK(BM_TenBusyChanges)->Unit(benchmark::kMillisecond);

void BM_CloseUnchangedMenu(benchmark::State& state)
{
    openAndClose(state, false);
}
BENCHMARK(BM_CloseUnchangedMenu)->Unit(benchmark::kMillisecond);

void BM_CloseMenuChangedWhileOpen(benchmark::State& state)
{
    openAndClose(state, true);
}
BENCHMARK(BM_CloseMenuChangedWhileOpen)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char** argv)
{
    qputenv("TEST_MODE", "1");
    return runTimedBenchmarks(argc, argv, app,
                              {{"BM_CloseMenuChangedWhileOpen", "BM_CloseUnchangedMenu", 0, "longest_slice_after_close_ms"}});
}
