// Streamed shell runs: how fast a run's output reaches its handler when the line writes it in
// small pieces or as fast as it can (against its floor, a raw reader of the same line that only
// reads and counts, whose ratio is printed at the end: goal at least 0.8), and what starting one
// short line costs.
#include "BenchMain.h"
#include "core/process/RealShell.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <atomic>
#include <benchmark/benchmark.h>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
        const ShellRun run = QCoro::waitFor(shell().attach(line, handler, noTimeLimit));
        // A run with a handler hands its standard output over and keeps none of it.
        if (!run.output.out.isEmpty() || characters != kLineBytes * kLines) {
            state.SkipWithError("the output did not arrive whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kLineBytes * kLines);
    state.counters["chunks/run"] =
        benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AttachFiftyMegabytesInSmallWrites)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// A fast producer: the program is the slower side here, unlike with the 100-byte writes above.
constexpr qint64 kFastBytes = 256LL * 1024 * 1024;
const QString kFastLine = QStringLiteral("head -c %1 /dev/zero").arg(kFastBytes);

void BM_AttachFastProducer(benchmark::State& state)
{
    std::atomic<qint64> characters{0};
    const ShellOutputHandler handler = [&](const QString& chunk, ShellStream) { characters += chunk.size(); };
    for (auto _ : state) {
        characters = 0;
        const ShellRun run = QCoro::waitFor(shell().attach(kFastLine, handler, noTimeLimit));
        if (!run.output.out.isEmpty() || characters != kFastBytes) {
            state.SkipWithError("the output did not arrive whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFastBytes);
}
BENCHMARK(BM_AttachFastProducer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Starts the line through the same launcher the shell uses, with its output on a pipe; answers
// the read end, or -1.
int startRaw(const RealShell::PreparedProcess& prepared, pid_t& pid)
{
    QByteArray launcher = prepared.process.launchPath.toLocal8Bit();
    std::vector<QByteArray> arguments{launcher};
    for (const QString& argument : prepared.process.arguments)
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return fds[0];
}

// The floor: the same line through the same launcher, its output read with plain reads into one
// reused buffer and counted, and nothing else: what any reader of the line must spend.
void BM_RawReaderFastProducer(benchmark::State& state)
{
    const RealShell::PreparedProcess prepared = shell().getShellProcess(kFastLine);
    for (auto _ : state) {
        pid_t pid = 0;
        const int fd = startRaw(prepared, pid);
        if (fd < 0) {
            state.SkipWithError("no pipe");
            break;
        }
        qint64 read = 0;
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        for (ssize_t n; (n = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()))) != 0;)
            if (n > 0)
                read += n;
        ::close(fd);
        ::waitpid(pid, nullptr, 0);
        if (read != kFastBytes) {
            state.SkipWithError("the output did not arrive whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFastBytes);
}
BENCHMARK(BM_RawReaderFastProducer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// For information: the raw reader that also keeps the text (decoded, appended to one string), as
// a run without a handler returns it. What this costs beyond the floor is the price of keeping
// the output (fresh memory for it), which a streamed run no longer pays.
void BM_RawReaderKeepingTextFastProducer(benchmark::State& state)
{
    const RealShell::PreparedProcess prepared = shell().getShellProcess(kFastLine);
    for (auto _ : state) {
        pid_t pid = 0;
        const int fd = startRaw(prepared, pid);
        if (fd < 0) {
            state.SkipWithError("no pipe");
            break;
        }
        QString text;
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        for (ssize_t n; (n = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()))) != 0;)
            if (n > 0)
                text += QString::fromUtf8(buffer.constData(), n);
        ::close(fd);
        ::waitpid(pid, nullptr, 0);
        if (text.size() != kFastBytes) {
            state.SkipWithError("the output did not arrive whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFastBytes);
}
BENCHMARK(BM_RawReaderKeepingTextFastProducer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_AttachShortLine(benchmark::State& state)
{
    for (auto _ : state) {
        const ShellRun run = QCoro::waitFor(shell().attach(QStringLiteral("echo hi"), {}, 10s));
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
    const std::string attach = "BM_AttachFastProducer/min_time:2.000/real_time";
    const std::string raw = "BM_RawReaderFastProducer/min_time:2.000/real_time";
    const std::string keeping = "BM_RawReaderKeepingTextFastProducer/min_time:2.000/real_time";
    return runBenchmarks(argc, argv, {{attach, raw, 0.8}, {attach, keeping, 0}, {keeping, raw, 0}});
}
