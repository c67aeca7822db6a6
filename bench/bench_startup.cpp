// Cold start of the program to what its user first meets, the status menu rendered and the icon
// drawn (the line it logs then), against two floors started the same way in the same run: a
// minimal Qt tray program (an application object, a tray icon with a small menu, the menu laid
// out and the icon's text drawn, timed to its own line) and the same binary answering --version
// (timed to its version line, so neither includes the process's teardown). Each runs offscreen
// and, when Xvfb is installed, on an X display of its own; the three are started in turn, a round
// at a time, for twenty rounds, and each reports the median (and the least) of its rounds, with
// its peak memory read once the start has settled (a second after its line). Also the share of a
// core the program uses while idle once the start has settled, from its threads' own run times
// (/proc/<pid>/task/*/schedstat, in nanoseconds).
//
// KW_BENCH_PROGRAM names another build of the program to time, and KW_BENCH_PROGRAM_LINE the line
// it is timed to (for a build that does not log the line above: "The status item shows PHP").
#include "BenchMain.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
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

const std::string versionLine = "Karstwell ";
const std::string trayReadyLine = "The tray program is ready.";

const char* programPath()
{
    const char* other = std::getenv("KW_BENCH_PROGRAM");
    return other && *other ? other : KW_PROGRAM_PATH;
}

const std::string& programLine()
{
    static const std::string line = [] {
        const char* other = std::getenv("KW_BENCH_PROGRAM_LINE");
        return std::string(other && *other ? other : "The status menu is rendered and the icon drawn.");
    }();
    return line;
}

// How long a started program is left to settle after its line before its peak memory is read.
constexpr double settleSeconds = 1.0;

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
    double cpuSeconds = 0;    // at its line
    double peakMegabytes = 0; // once settled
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

// The process's peak resident memory so far (VmHWM), in megabytes.
double peakMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The run time of every live thread of the process so far, in nanoseconds, by thread, from each
// thread's schedstat: exact where /proc/<pid>/stat counts whole clock ticks.
std::map<std::string, double> threadsRunNanoseconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::map<std::string, double> threads;
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double ns = 0;
            if (stat >> ns)
                threads[entry->d_name] = ns;
        }
        ::closedir(dir);
    }
    return threads;
}

// What the threads ran between two readings: a thread seen at the end and not at the start ran
// all its life in between; one that ended in between (a pool thread that expired after idling)
// counts nothing of its last moments.
double ranBetween(const std::map<std::string, double>& start, const std::map<std::string, double>& end)
{
    double total = 0;
    for (const auto& [thread, ns] : end) {
        const auto before = start.find(thread);
        total += ns - (before == start.end() ? 0 : before->second);
    }
    return total;
}

// Reads and drops what the program writes for a while, so that a full pipe never holds it.
void drainFor(int fd, double seconds)
{
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        pollfd poller{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        if (::poll(&poller, 1, int(std::max<long long>(left, 1))) > 0 && ::read(fd, buffer, sizeof(buffer)) <= 0)
            std::this_thread::sleep_until(end);
    }
}

// Starts a program, waits for the line that marks the point being timed (or its end) and reads
// its CPU time then, lets it settle and reads its peak memory, then lets it idle for the given
// time; `idleCpuSeconds` is the run time its threads had while idling.
Run runProgram(const char* program, const std::vector<std::string>& arguments, const std::string& line, Screen screen,
               double idleSeconds = 0, double* idleCpuSeconds = nullptr, double settledAfter = settleSeconds)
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
    if (run.ready) {
        run.cpuSeconds = processCpuSeconds(child);
        drainFor(output[0], settledAfter);
        run.peakMegabytes = peakMegabytes(child);
    }
    if (idleSeconds > 0 && run.ready) {
        const auto before = threadsRunNanoseconds(child);
        drainFor(output[0], idleSeconds);
        if (idleCpuSeconds)
            *idleCpuSeconds = ranBetween(before, threadsRunNanoseconds(child)) / 1e9;
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(output[0]);
    posix_spawn_file_actions_destroy(&actions);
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
        return {programPath(), {"--version"}, &versionLine};
    case Timed::program:
        break;
    }
    return {programPath(), {"--v"}, &programLine()};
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Reports one program's rounds on the screen the argument names (0 offscreen, 1 X): as its time
// the median of its rounds (an outlier moves a mean, not a median), and beside it the least, the
// median CPU time and the median peak memory.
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
    std::vector<double> wall, cpu, peak;
    for (const Run& run : runs[size_t(timed)]) {
        wall.push_back(run.wallSeconds);
        cpu.push_back(run.cpuSeconds);
        peak.push_back(run.peakMegabytes);
    }
    for (auto _ : state)
        state.SetIterationTime(median(wall));
    state.counters["least_ms"] = benchmark::Counter(1000 * *std::min_element(wall.begin(), wall.end()));
    state.counters["cpu_s"] = benchmark::Counter(median(cpu));
    state.counters["peak_rss_MB"] = benchmark::Counter(median(peak));
    state.counters["rounds"] = benchmark::Counter(double(wall.size()));
}

// The floor: a minimal Qt tray program to its ready line.
void BM_TrayFloor(benchmark::State& state)
{
    timeToLine(state, Timed::trayFloor);
}
BENCHMARK(BM_TrayFloor)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same binary answering --version, to its version line.
void BM_ProcessFloor(benchmark::State& state)
{
    timeToLine(state, Timed::processFloor);
}
BENCHMARK(BM_ProcessFloor)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The program to its status menu rendered and its icon drawn.
void BM_ColdStartToShown(benchmark::State& state)
{
    timeToLine(state, Timed::program);
}
BENCHMARK(BM_ColdStartToShown)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The share of one core the program uses in 30 seconds once its start has settled (its line, then
// five seconds; watchers running), from its threads' run times.
void BM_IdleAfterReady(benchmark::State& state)
{
    const double idle = 30;
    for (auto _ : state) {
        double used = -1;
        const Run run = runProgram(programPath(), {"--v"}, programLine(), Screen::offscreen, idle, &used, 5);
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
    const std::string offscreen = "/0/iterations:1/manual_time";
    const std::string x11 = "/1/iterations:1/manual_time";
    return runBenchmarks(
        argc, argv,
        {
            {"BM_ColdStartToShown" + offscreen, "BM_TrayFloor" + offscreen, 1.5, "time"},
            {"BM_ColdStartToShown" + offscreen, "BM_TrayFloor" + offscreen, 1.3, "peak_rss_MB"},
            {"BM_ColdStartToShown" + x11, "BM_TrayFloor" + x11, 1.5, "time"},
            {"BM_ColdStartToShown" + x11, "BM_TrayFloor" + x11, 1.3, "peak_rss_MB"},
            {"BM_ColdStartToShown" + offscreen, "BM_ProcessFloor" + offscreen, 0, "time"},
            {"BM_ColdStartToShown" + x11, "BM_ProcessFloor" + x11, 0, "time"},
        });
}
