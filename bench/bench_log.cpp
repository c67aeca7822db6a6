// The logger at the cli level, where every line is also appended to the session log, written
// from several threads at once. Runs in a temporary home and not as a test run, so the session
// log is real; standard output goes to /dev/null while the threads log. The baseline writes and
// flushes each line to an open file; the ratio of the two is printed at the end.
#include "BenchMain.h"
#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_savedStdout = -1;

void silenceStdout(const benchmark::State&)
{
    std::fflush(stdout);
    g_savedStdout = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
    // Each run starts from an empty session log.
    Log::shared().setVerbosity(Log::Verbosity::cli);
}

void restoreStdout(const benchmark::State&)
{
    std::fflush(stdout);
    ::dup2(g_savedStdout, 1);
    ::close(g_savedStdout);
}

void BM_LogAtCli(benchmark::State& state)
{
    const QString message = QStringLiteral("thread %1: brew services list finished in 0.412 s").arg(state.thread_index());
    for (auto _ : state)
        Log::info(message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAtCli)
    ->Setup(silenceStdout)
    ->Teardown(restoreStdout)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The baseline: the same lines written and flushed one by one to a file that stays open, by as
// many threads, with standard output silenced alike.
void BM_WriteAndFlushEachLine(benchmark::State& state)
{
    static std::FILE* file = nullptr;
    if (state.thread_index() == 0)
        file = std::fopen(QFile::encodeName(QDir::homePath() + QStringLiteral("/baseline.log")).constData(), "w");
    const QString message = QStringLiteral("thread %1: brew services list finished in 0.412 s").arg(state.thread_index());
    for (auto _ : state) {
        const QByteArray bytes = message.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file);
        std::fflush(file);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteAndFlushEachLine)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LogBelowTheActiveLevel(benchmark::State& state)
{
    Log::shared().setVerbosity(Log::Verbosity::warning);
    for (auto _ : state)
        Log::perf(QStringLiteral("not printed"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogBelowTheActiveLevel)->ThreadRange(1, 8)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("KARSTWELL_TEST_RUN");
    qunsetenv("XCTestConfigurationFilePath");

    auto container = std::make_shared<Container>(QStringLiteral("x86_64"), QStringLiteral("/bin/sh"));
    container->bind(true, false);
    App::ScopedContainer scoped(container);

    std::vector<BenchRatio> ratios;
    for (const char* threads : {"1", "8"})
        ratios.push_back({std::string("BM_LogAtCli/real_time/threads:") + threads,
                          std::string("BM_WriteAndFlushEachLine/real_time/threads:") + threads, 0.5});
    const int status = runBenchmarks(argc, argv, ratios);
    Log::shared().resetForTesting();
    return status;
}
