// The shared windows under load, offscreen:
// - the terminal progress panel receiving 5,000 lines of output in 100-line chunks: the whole
//   stream, and the cost of one chunk when the console already holds 0, 2,000 or 4,900 lines
//   (it should stay flat, since a chunk is appended rather than the whole text set again);
// - the command history with 200 rows, 20 of them running: the CPU one second of its animation
//   costs (the ticking repaints only the running rows on screen).
#include "BenchMain.h"
#include "core/process/CommandTracker.h"
#include "ui/CommandHistoryWindow.h"
#include "ui/ProgressPanel.h"
#include "ui/WindowCoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

QString chunk(int first)
{
    QString text;
    for (int i = first; i < first + 100; ++i)
        text += QStringLiteral("  - Installing vendor/package-%1 (v1.%1.0): Extracting archive\n").arg(i);
    return text;
}

void settle()
{
    QCoreApplication::processEvents();
}

void BM_ProgressPanelStream(benchmark::State& state)
{
    for (auto _ : state) {
        auto panel = TerminalProgressWindowController::display(QStringLiteral("Updating"), QStringLiteral("composer"));
        for (int first = 0; first < 5000; first += 100) {
            panel->addToConsole(chunk(first));
            settle();
        }
        benchmark::DoNotOptimize(panel->model()->consoleText().size());
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_ProgressPanelStream)->Unit(benchmark::kMillisecond);

void BM_ProgressPanelChunkAt(benchmark::State& state)
{
    auto panel = TerminalProgressWindowController::display(QStringLiteral("Updating"), QStringLiteral("composer"));
    for (int first = 0; first < state.range(0); first += 100)
        panel->addToConsole(chunk(first));
    settle();
    int first = static_cast<int>(state.range(0));
    for (auto _ : state) {
        panel->addToConsole(chunk(first));
        settle();
        first += 100;
    }
}
BENCHMARK(BM_ProgressPanelChunkAt)->Arg(0)->Arg(2000)->Arg(4900)->Unit(benchmark::kMicrosecond)->Iterations(20);

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

void BM_CommandHistoryAnimating(benchmark::State& state)
{
    CommandTracker tracker(200);
    for (int i = 0; i < 200; ++i) {
        const QUuid id = tracker.start(QStringLiteral("/opt/homebrew/bin/brew info php@8.%1 --json").arg(i % 5),
                                       QUuid::createUuid());
        // The newest twenty run on; they are the rows on screen.
        if (i < 180)
            tracker.complete(id);
    }
    CommandHistoryWindowController* controller = CommandHistoryWindowController::show(&tracker);
    settle();
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["cpu_ms_per_s"] = (processCpuSeconds() - cpuBefore) * 1000;
        state.counters["visible_running"] = controller->view()->visibleCommandIds().size();
    }
    WindowCoordinator::shared().resetForTesting();
}
BENCHMARK(BM_CommandHistoryAnimating)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
