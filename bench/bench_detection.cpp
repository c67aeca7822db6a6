// Times one full PHP version detection of all 13 supported versions against the in-memory
// doubles, and how much of it runs on the main thread (the rest runs on the pool), against its
// floor from the same run: the same detection on a machine with one version installed. The
// versions' tools are asked side by side, so with tools that take their time (20 and 100 ms)
// thirteen versions should take little longer than one (goal: at most 1.5x); with tools that
// answer at once the ratio is printed for information (it is the program's own work, per version).
//
// Main-thread time is the main thread's CPU time inside event dispatch (every resumption of the
// detection after a wait is delivered as an event) plus the synchronous start of the call up to
// its first wait. "longest_slice_ms" is the longest single stretch the main thread was busy with
// one event, in wall time (the figure that decides whether the interface would stutter), with its
// CPU time beside it as "longest_slice_cpu_ms".

#include "BenchMain.h"
#include "TimedApplication.h"
#include "app/App.h"
#include "core/testing/BatchFakeShellOutput.h"
#include "core/settings/Constants.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/process/ShellQuote.h"
#include "core/testing/TestableCommand.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/Valet.h"

#include <QApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <benchmark/benchmark.h>

namespace {

TimedApplication* app = nullptr;

struct Machine
{
    Machine(double toolSeconds, int versions)
    {
        const QString home = QStringLiteral("/Users/jane");
        fs = std::make_shared<TestableFileSystem>(FakeFiles{}, home);
        // The helper folder is on PATH, so the scripts are written but no links are attempted.
        shell = std::make_shared<TestableShell>(QHash<QString, BatchFakeShellOutput>{}, toolSeconds > 0,
                                                TestableShell::defaultPath + QStringLiteral(":") + home +
                                                    QStringLiteral("/.config/karstwell/bin"),
                                                fs);
        command = std::make_shared<TestableCommand>();
        container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
        container->filesystem = fs;
        scoped = std::make_unique<App::ScopedContainer>(container);
        container->paths = std::make_shared<Paths>(container.get());
        container->shell = shell;
        container->command = command;
        container->valet = std::make_shared<Valet>(container.get());
        container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());

        const QString opt = container->paths->optPath();
        QStringList supported(Constants::SupportedPhpVersions().cbegin(), Constants::SupportedPhpVersions().cend());
        std::sort(supported.begin(), supported.end());
        for (const QString& version : supported.mid(0, versions)) {
            const QString bin = opt + QStringLiteral("/php@") + version + QStringLiteral("/bin");
            const QString etc = QStringLiteral("/opt/homebrew/etc/php/") + version;
            for (const QString& tool : {QStringLiteral("/php"), QStringLiteral("/php-config")}) {
                fs->write(bin + tool, QStringLiteral("#!/bin/sh"), true);
                fs->makeExecutable(bin + tool);
            }
            command->setOutput(TestableCommand::commandLine(bin + QStringLiteral("/php-config"), {QStringLiteral("--version")}),
                               version + QStringLiteral(".7"));
            command->setOutput(TestableCommand::commandLine(bin + QStringLiteral("/php"), {QStringLiteral("-v")}),
                               QStringLiteral("PHP %1.7 (cli) (built: Jan 10 2025) (NTS)\nCopyright (c) The PHP Group")
                                   .arg(version));
            QStringList listing;
            QString phpIni = QStringLiteral("[PHP]\n");
            for (int i = 0; i < 120; ++i)
                phpIni += QStringLiteral("; comment line %1 explaining a setting\nsetting_%1 = value%1\n").arg(i);
            fs->write(etc + QStringLiteral("/php.ini"), phpIni, true);
            listing.append(etc + QStringLiteral("/php.ini"));
            for (const QString& ext : {QStringLiteral("opcache"), QStringLiteral("xdebug"), QStringLiteral("redis"),
                                       QStringLiteral("imagick")}) {
                const QString file = etc + QStringLiteral("/conf.d/ext-") + ext + QStringLiteral(".ini");
                fs->write(file, QStringLiteral("[%1]\nextension=\"%1.so\"\n%1.enabled = 1\n").arg(ext), true);
                listing.append(file);
            }
            // The tools' answers take their time when asked to, as the real ones do.
            BatchFakeShellOutput answer;
            answer.items.append(FakeShellOutput::delayed(Seconds(toolSeconds), listing.join('\n') + '\n'));
            shell->setExpectation(shellQuote(bin + QStringLiteral("/php")) +
                                      QStringLiteral(" --ini | grep -E -o '(/[^ ]+\\.ini)'"),
                                  answer);
        }
    }

    std::shared_ptr<TestableFileSystem> fs;
    std::shared_ptr<TestableShell> shell;
    std::shared_ptr<TestableCommand> command;
    std::shared_ptr<Container> container;
    std::unique_ptr<App::ScopedContainer> scoped;
};

QCoro::Task<> detectOnce(PhpEnvironments* envs, int* found, QEventLoop* loop)
{
    const auto versions = co_await envs->reloadPhpVersions();
    *found = static_cast<int>(versions.size());
    loop->quit();
}

// Arguments: the installed versions (13, or 1 for the floor) and how long each tool takes, in ms.
void BM_Detection(benchmark::State& state)
{
    const double toolSeconds = static_cast<double>(state.range(1)) / 1000.0;
    Machine machine(toolSeconds, int(state.range(0)));
    PhpEnvironments* envs = machine.container->phpEnvs.get();
    qint64 mainNs = 0;
    qint64 wallNs = 0;
    LongestSlice longest;
    int found = 0;
    for (auto _ : state) {
        app->reset();
        QEventLoop loop;
        QElapsedTimer wall;
        wall.start();
        const SliceTimer call;
        auto task = detectOnce(envs, &found, &loop);
        const Slice start = call.elapsed(); // the call's own part, up to its first wait
        if (found == 0)
            loop.exec();
        wallNs += wall.nsecsElapsed();
        mainNs += start.cpuNs + app->busyNs;
        longest.add(start);
        longest.add(app->longest.slice);
        found = 0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["versions"] = static_cast<double>(envs->availablePhpVersions().size());
    state.counters["wall_ms"] = static_cast<double>(wallNs) / n / 1e6;
    state.counters["main_thread_ms"] = static_cast<double>(mainNs) / n / 1e6;
    state.counters["main_share_pct"] = 100.0 * static_cast<double>(mainNs) / static_cast<double>(wallNs);
    longest.report(state);
}

// 0: the doubles answer at once (only our own work is measured); 20 and 100: each version's ini
// listing takes that many milliseconds, as a real php --ini does.
BENCHMARK(BM_Detection)
    ->ArgsProduct({{13, 1}, {0, 20, 100}})
    ->ArgNames({"versions", "tool_ms"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Enough pool threads for every version's probe at once.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(QThreadPool::globalInstance()->maxThreadCount(), 16));
    std::vector<BenchRatio> ratios;
    for (const char* toolMs : {"0", "20", "100"}) {
        const std::string tail = std::string("/tool_ms:") + toolMs + "/real_time";
        ratios.push_back({"BM_Detection/versions:13" + tail, "BM_Detection/versions:1" + tail,
                          std::string(toolMs) == "0" ? 0.0 : 1.5, "time"});
    }
    return runTimedBenchmarks(argc, argv, app, ratios);
}
