// Streamed shell runs: how fast a run's output reaches its handler when the line writes it in
// small pieces, and what starting one short line costs.
#include "BenchMain.h"
#include "core/process/RealShell.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <atomic>
#include <benchmark/benchmark.h>
#include <limits>

namespace {

constexpr qint64 kLineBytes = 100;
constexpr qint64 kLines = 524288; // 50 MiB

RealShell& shell()
{
    static RealShell instance(QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/bin/false"));
    return instance;
}

void BM_AttachFiftyMegabytesInSmallWrites(benchmark::State& state)
{
    // dd writes every 100-byte block with a write of its own (GNU dd: fullblock keeps the
    // blocks whole when yes hands over larger ones).
    const QString line = QStringLiteral("yes \"$(printf '%099d' 0)\" | dd bs=%1 count=%2 iflag=fullblock status=none")
                             .arg(kLineBytes)
                             .arg(kLines);
    std::atomic<qint64> characters{0};
    std::atomic<qint64> chunks{0};
    const ShellOutputHandler handler = [&](const QString& chunk, ShellStream) {
        characters += chunk.size();
        ++chunks;
    };
    for (auto _ : state) {
        characters = 0;
        const ShellRun run = QCoro::waitFor(shell().attach(line, handler, std::numeric_limits<double>::infinity()));
        if (run.output.out.size() != kLineBytes * kLines || characters != kLineBytes * kLines) {
            state.SkipWithError("the output did not arrive whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kLineBytes * kLines);
    state.counters["chunks/run"] =
        benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AttachFiftyMegabytesInSmallWrites)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_AttachShortLine(benchmark::State& state)
{
    for (auto _ : state) {
        const ShellRun run = QCoro::waitFor(shell().attach(QStringLiteral("echo hi"), {}, 10));
        benchmark::DoNotOptimize(run.output.out.size());
    }
}
BENCHMARK(BM_AttachShortLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SyncShortLine(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(shell().sync(QStringLiteral("echo hi")).out.size());
}
BENCHMARK(BM_SyncShortLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
