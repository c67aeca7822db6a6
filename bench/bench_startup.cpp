// Cold start of the program to its ready line, against two floors started the same way in the
// same run: a minimal Qt tray program (an application object and a shown tray icon with a menu,
// timed to its own ready line) and the same binary answering --version (timed to its version
// line, so neither includes the process's teardown). Each runs offscreen and, when Xvfb is
// installed, on an X display of its own. Also the CPU the program uses while idle after ready,
// read from /proc for that one process.
#include "BenchMain.h"

#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::string readyLine = "Karstwell is ready to serve!";
const std::string versionLine = "Karstwell ";
const std::string trayReadyLine = "The tray program is ready.";

// An X server of this process's own, started on first use and ended at exit; empty display when
// Xvfb is not installed or does not start.
class VirtualDisplay
{
public:
    static const std::string& display()
    {
        static VirtualDisplay instance;
        return instance.m_display;
    }

    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    VirtualDisplay()
    {
        const char* server = "/usr/bin/Xvfb";
        if (::access(server, X_OK) != 0)
            return;
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The read end may be descriptor 3 itself: closed before the write end takes its place.
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {server, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, server, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (spawned != 0) {
            m_pid = 0;
            ::close(pipeFds[0]);
            return;
        }
        std::string number;
        char c = 0;
        pollfd fd{pipeFds[0], POLLIN, 0};
        while (::poll(&fd, 1, 10000) > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }

    pid_t m_pid = 0;
    std::string m_display;
};

enum class Screen { offscreen, x11 };

struct Run
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    bool ready = false;
};

std::vector<std::string> environmentFor(const std::string& home, Screen screen)
{
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("XDG_RUNTIME_DIR=", 0) == 0)
            continue;
        variables.push_back(entry);
    }
    variables.push_back("HOME=" + home);
    variables.push_back("XDG_RUNTIME_DIR=" + home);
    if (screen == Screen::offscreen) {
        variables.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        variables.push_back("QT_QPA_PLATFORM=xcb");
        variables.push_back("DISPLAY=" + VirtualDisplay::display());
    }
    return variables;
}

// The user and system CPU time of a running process so far, from /proc/<pid>/stat.
double processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name is in parentheses and may hold blanks; the fields after it are plain.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state (3), ..., utime (14), stime (15).
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        else if (index == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// Starts a program, waits for the line that marks the point being timed (or its end), lets it
// idle for the given time, then ends it and reads what it used. `idleCpuSeconds` is the CPU the
// process itself used while idling.
Run runProgram(const char* program, const std::vector<std::string>& arguments, const std::string& line, Screen screen,
               double idleSeconds = 0, double* idleCpuSeconds = nullptr)
{
    QTemporaryDir home;
    int output[2];
    if (::pipe(output) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::vector<std::string> env = environmentFor(home.path().toStdString(), screen);
    std::vector<char*> envp, argv;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), program);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, program, &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[0]);
        ::close(output[1]);
        return {};
    }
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
        if (seen.find(line) != std::string::npos) {
            run.ready = true;
            break;
        }
    }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (idleSeconds > 0 && run.ready) {
        const double before = processCpuSeconds(child);
        // What it writes meanwhile is read and dropped, so that a full pipe never holds it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(idleSeconds);
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            pollfd fd{output[0], POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
            if (::poll(&fd, 1, int(std::max<long long>(left, 1))) > 0 && ::read(output[0], buffer, sizeof(buffer)) <= 0)
                std::this_thread::sleep_until(end);
        }
        if (idleCpuSeconds)
            *idleCpuSeconds = processCpuSeconds(child) - before;
    }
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

Screen screenOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? Screen::offscreen : Screen::x11;
}

// The three programs that are timed on a screen, and how each is started and seen ready.
enum class Timed { trayFloor, processFloor, program };
constexpr int rounds = 20;

struct Started
{
    const char* program;
    std::vector<std::string> arguments;
    const std::string* line;
};

Started startedAs(Timed timed)
{
    switch (timed) {
    case Timed::trayFloor:
        return {KW_TRAY_FLOOR_PATH, {}, &trayReadyLine};
    case Timed::processFloor:
        return {KW_PROGRAM_PATH, {"--version"}, &versionLine};
    case Timed::program:
        break;
    }
    return {KW_PROGRAM_PATH, {"--v"}, &readyLine};
}

// The runs of a screen's three programs, started in turn a round at a time: whatever else the
// machine does meanwhile (other work, a change of clock speed) falls on the floors and the program
// alike, so their ratios stand even on a busy machine. Empty when a program did not get ready.
const std::vector<std::vector<Run>>& roundsOn(Screen screen)
{
    static std::map<Screen, std::vector<std::vector<Run>>> measured;
    const auto found = measured.find(screen);
    if (found != measured.end())
        return found->second;
    std::vector<std::vector<Run>> runs(3);
    for (int round = 0; round < rounds && !runs.empty(); ++round) {
        for (const Timed timed : {Timed::trayFloor, Timed::processFloor, Timed::program}) {
            const Started started = startedAs(timed);
            const Run run = runProgram(started.program, started.arguments, *started.line, screen);
            if (!run.ready) {
                runs.clear();
                break;
            }
            runs[size_t(timed)].push_back(run);
        }
    }
    return measured.emplace(screen, std::move(runs)).first->second;
}

// Reports one program's runs of the rounds on the screen the argument names (0 offscreen, 1 X).
void timeToLine(benchmark::State& state, Timed timed)
{
    const Screen screen = screenOf(state);
    if (screen == Screen::x11 && VirtualDisplay::display().empty()) {
        state.SkipWithError("no X display: Xvfb is not installed or did not start");
        return;
    }
    const std::vector<std::vector<Run>>& runs = roundsOn(screen);
    if (runs.empty()) {
        state.SkipWithError("a program did not write its line");
        return;
    }
    double cpu = 0, peak = 0;
    size_t next = 0;
    for (auto _ : state) {
        const Run& run = runs[size_t(timed)][next++ % rounds];
        cpu += run.cpuSeconds;
        peak = std::max(peak, run.peakMegabytes);
        state.SetIterationTime(run.wallSeconds);
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu / double(state.iterations()));
    state.counters["peak_rss_MB"] = benchmark::Counter(peak);
}

// The floor: a minimal Qt tray program to its ready line.
void BM_TrayFloor(benchmark::State& state)
{
    timeToLine(state, Timed::trayFloor);
}
BENCHMARK(BM_TrayFloor)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(rounds);

// The same binary answering --version, to its version line.
void BM_ProcessFloor(benchmark::State& state)
{
    timeToLine(state, Timed::processFloor);
}
BENCHMARK(BM_ProcessFloor)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(rounds);

void BM_ColdStartToReady(benchmark::State& state)
{
    timeToLine(state, Timed::program);
}
BENCHMARK(BM_ColdStartToReady)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(rounds);

// The share of one core the program uses in the 30 seconds after ready (watchers running),
// measured for that process alone.
void BM_IdleAfterReady(benchmark::State& state)
{
    const double idle = 30;
    for (auto _ : state) {
        double used = -1;
        const Run run = runProgram(KW_PROGRAM_PATH, {"--v"}, readyLine, Screen::offscreen, idle, &used);
        if (!run.ready || used < 0) {
            state.SkipWithError("the program did not become ready");
            return;
        }
        state.counters["idle_core_percent"] = benchmark::Counter(100.0 * used / idle);
        state.SetIterationTime(idle);
    }
}
BENCHMARK(BM_IdleAfterReady)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    const std::string offscreen = "/0/iterations:" + std::to_string(rounds) + "/manual_time";
    const std::string x11 = "/1/iterations:" + std::to_string(rounds) + "/manual_time";
    return runBenchmarks(
        argc, argv,
        {
            {"BM_ColdStartToReady" + offscreen, "BM_TrayFloor" + offscreen, 1.5, "time"},
            {"BM_ColdStartToReady" + offscreen, "BM_TrayFloor" + offscreen, 1.3, "peak_rss_MB"},
            {"BM_ColdStartToReady" + x11, "BM_TrayFloor" + x11, 1.5, "time"},
            {"BM_ColdStartToReady" + x11, "BM_TrayFloor" + x11, 1.3, "peak_rss_MB"},
            {"BM_ColdStartToReady" + offscreen, "BM_ProcessFloor" + offscreen, 0, "time"},
            {"BM_ColdStartToReady" + x11, "BM_ProcessFloor" + x11, 0, "time"},
        });
}
