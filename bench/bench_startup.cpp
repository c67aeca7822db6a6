// Cold start of the program on the demo machine, to the ready line, against the process floor
// (the same binary answering --version), and the CPU it uses while idle after ready.
#include "BenchMain.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Run
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    bool ready = false;
};

std::vector<std::string> environmentFor(const std::string& home)
{
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0)
            continue;
        variables.push_back(entry);
    }
    variables.push_back("HOME=" + home);
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    return variables;
}

// Starts the program, waits for the ready line (or its end), lets it idle for the given time,
// then ends it and reads what it used.
Run runProgram(const std::vector<std::string>& arguments, bool waitForReady, double idleSeconds = 0)
{
    QTemporaryDir home;
    int output[2];
    if (::pipe(output) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::vector<std::string> env = environmentFor(home.path().toStdString());
    std::vector<char*> envp, argv;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), KW_PROGRAM_PATH);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, KW_PROGRAM_PATH, &actions, nullptr, argv.data(), envp.data()) != 0)
        return {};
    ::close(output[1]);
    Run run;
    std::string seen;
    char buffer[4096];
    while (true) {
        pollfd fd{output[0], POLLIN, 0};
        if (::poll(&fd, 1, 30000) <= 0)
            break;
        const ssize_t n = ::read(output[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        seen.append(buffer, size_t(n));
        if (waitForReady && seen.find("Karstwell is ready to serve!") != std::string::npos) {
            run.ready = true;
            break;
        }
    }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (idleSeconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    if (waitForReady)
        ::kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    ::close(output[0]);
    posix_spawn_file_actions_destroy(&actions);
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    return run;
}

void BM_ProcessFloor(benchmark::State& state)
{
    Run total;
    for (auto _ : state) {
        const Run run = runProgram({"--version"}, false);
        total.wallSeconds += run.wallSeconds;
        total.cpuSeconds += run.cpuSeconds;
        state.SetIterationTime(run.wallSeconds);
    }
    state.counters["cpu_s"] = benchmark::Counter(total.cpuSeconds / double(state.iterations()));
}
BENCHMARK(BM_ProcessFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ColdStartToReady(benchmark::State& state)
{
    double cpu = 0, peak = 0;
    for (auto _ : state) {
        const Run run = runProgram({"--v"}, true);
        if (!run.ready) {
            state.SkipWithError("the program did not become ready");
            return;
        }
        cpu += run.cpuSeconds;
        peak = std::max(peak, run.peakMegabytes);
        state.SetIterationTime(run.wallSeconds);
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu / double(state.iterations()));
    state.counters["peak_rss_MB"] = benchmark::Counter(peak);
}
BENCHMARK(BM_ColdStartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The share of one core used in the 30 seconds after ready (watchers running).
void BM_IdleAfterReady(benchmark::State& state)
{
    const double idle = 30;
    for (auto _ : state) {
        const Run started = runProgram({"--v"}, true, 0);
        const Run idled = runProgram({"--v"}, true, idle);
        if (!started.ready || !idled.ready) {
            state.SkipWithError("the program did not become ready");
            return;
        }
        state.counters["idle_core_percent"] = benchmark::Counter(100.0 * (idled.cpuSeconds - started.cpuSeconds) / idle);
        state.SetIterationTime(idle);
    }
}
BENCHMARK(BM_IdleAfterReady)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
