// The stall detector: starts Karstwell as a user does, drives it through the moments a user meets
// (the start, the menu's open and close, the domain list's first and later opens, PHP switches)
// and, from beside the program, samples what its main thread is doing. The main thread waits in
// its event loop inside poll (or a relative of it); any other state, running, runnable, or blocked
// in another call, is a slice in which an input event would wait. Every slice longer than the
// threshold is reported in wall time, with the thread's own CPU time beside it.
//
//   karstwell-stalls [--program PATH] [--machine demo|10k|both] [--over MS] [--sites N]
//                    [--settle S] [--display offscreen|x11]
//
// The machines are described machines made from the demo machine (other programs may send
// commands there); "10k" adds that many parked sites, each with a composer.json. On an X display
// (Xvfb, with trayer as the tray and xdotool as the user's hand) the menu is opened by a click on
// the icon and closed with Escape; without one those steps are left out.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Defaults for a run without arguments: both machines, one after the other, on an X display if one
// can be started. The program's path is a macro that the build has to define.
struct Options
{
    std::string program = KW_PROGRAM_PATH;
    std::vector<std::string> machines = {"demo", "10k"};
    double overMs = 16;
    int sites = 10000;
    double settleSeconds = 4;
    bool x11 = true;
};

// ---- processes ----------------------------------------------------------------------------------

// The probe's descriptor in the watched program.
constexpr int probeChildFd = 3;

// Starts a program and answers its process id, or 0 when it could not be started. The child gets
// exactly the given environment. An outFd collects both stdout and stderr and makes quiet
// irrelevant; without one, quiet sends them to /dev/null. Waiting for the process is left to the
// caller.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int outFd = -1,
            bool quiet = true, int probeFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made by dup2 has no close-on-exec flag, so descriptor 3 stays open in the new
    // program although probeFd itself closes at the exec.
    if (probeFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, probeFd, probeChildFd);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
    } else if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // posix_spawnp wants arrays of writable char pointers ending in null. The pointers lead into
    // these copies, which must therefore stay untouched until the spawn has returned.
    std::vector<std::string> argCopy = args, envCopy = env;
    std::vector<char*> argv, envp;
    for (auto& a : argCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envCopy)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

// Runs a helper to its end and answers what it wrote.
std::string capture(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = spawn(args, env, fds[1]);
    ::close(fds[1]);
    // The parent's write end had to be closed first: the read below ends only when nobody holds
    // that end any more, so an open copy here would make it wait for ever. If the spawn failed,
    // the read ends at once and the answer is empty.
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    ::close(fds[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return out;
}

void run(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    const pid_t pid = spawn(args, env);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
}

// Sends SIGTERM and checks up to 100 times, 20 ms apart, so about 2 seconds, before it turns to
// SIGKILL. The pid is set to 0 once the process is reaped, so a second call does nothing and
// cannot hit a process that got the number later.
void stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
}

// An X server of our own with a tray along its top edge; none when Xvfb is missing.
struct Display
{
    // Both are 0 while nothing runs, which stop() takes as nothing to do, so the destructor also
    // copes with a start that broke off halfway.
    pid_t server = 0;
    pid_t tray = 0;
    std::string name;

    bool start(bool withTray)
    {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return false;
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child closes its read end and gets the write end as descriptor 3, the number passed
        // with -displayfd. The server picks a free display and writes its number there.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                                         "1366x768x24"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int failed = posix_spawn(&server, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (failed) {
            ::close(fds[0]);
            server = 0;
            return false;
        }
        std::string number;
        char c = 0;
        pollfd fd{fds[0], POLLIN, 0};
        // Reads byte by byte up to the newline and not to the end of the pipe, since the server
        // may keep its end open. Reading 9, 9 and a newline gives the name :99. Nothing within 10
        // seconds leaves number empty, and the start fails.
        while (::poll(&fd, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            return false;
        name = ":" + number;
        if (withTray && ::access("/usr/bin/trayer", X_OK) == 0) {
            tray = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                          "--transparent", "false", "--SetDockType", "true", "--expand", "true"},
                         env());
            // Waits until the tray's window exists, up to 100 tries with 50 ms between them, so
            // that the program started next finds a tray already there.
            for (int i = 0; i < 100 && capture({"xdotool", "search", "--class", "trayer"}, env()).empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    std::vector<std::string> env() const
    {
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0)
                variables.emplace_back(*e);
        variables.push_back("DISPLAY=" + name);
        return variables;
    }

    // Clicks the middle of the tray (the program's icon is its only one).
    bool clickIcon() const
    {
        std::string window = capture({"xdotool", "search", "--onlyvisible", "--class", "trayer"}, env());
        window = window.substr(0, window.find('\n'));
        if (window.empty())
            return false;
        const std::string info = capture({"xdotool", "getwindowgeometry", "--shell", window}, env());
        // Finds a line such as WIDTH=40 in the shell-style output and answers 40, or -1 when the
        // key is missing, which the width check below then turns away.
        const auto field = [&info](const char* key) {
            const size_t at = info.find(std::string(key) + "=");
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(key) + 1);
        };
        const int x = field("X"), y = field("Y"), w = field("WIDTH"), h = field("HEIGHT");
        if (w <= 8)
            return false;
        run({"xdotool", "mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2), "click", "1"}, env());
        return true;
    }

    void key(const std::string& name) const { run({"xdotool", "key", name}, env()); }

    bool shows(const std::string& title) const
    {
        // The title becomes a pattern between ^ and $, so a longer title that merely contains it
        // does not match. Special pattern characters in a title would be read as such.
        return !capture({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, env()).empty();
    }

    // Gives the keyboard to the visible window with this title (there is no window manager to do
    // it), then presses the key there.
    void keyIn(const std::string& title, const std::string& name) const
    {
        run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$", "windowfocus", "--sync"}, env());
        key(name);
    }

    ~Display()
    {
        // The tray goes before the server it is connected to.
        stop(tray);
        stop(server);
    }
};

// ---- the probe's report ---------------------------------------------------------------------------

struct Slice
{
    // A slice runs from start to end in wall time, while cpuMs is what the thread itself used. A
    // long slice with little CPU time was mostly spent blocked or waiting for a processor.
    Clock::time_point start;
    Clock::time_point end;
    double cpuMs = 0;
};

// Reads the slices the probe inside the program hands over (each at least 1 ms long).
class Slices
{
public:
    // The read end of the probe's pipe; the write end goes to the program.
    explicit Slices(int fd) : m_fd(fd)
    {
        // Reading starts right away in its own thread, so the pipe is emptied while the walk
        // sleeps and does not fill up against the program.
        m_thread = std::thread([this] { loop(); });
    }
    // The thread ends only when the write end is closed everywhere, so this join waits until the
    // watched program has let go of it.
    ~Slices()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }

    std::vector<Slice> slices() const
    {
        std::scoped_lock lock(m_lock);
        return m_slices;
    }
    bool heard() const { return m_heard; }

private:
    // One message on the pipe: three 64-bit numbers, 24 bytes. The probe has to write the same
    // layout, so a change here needs the same change there.
    struct Record
    {
        std::uint64_t startNs;
        std::uint64_t endNs;
        std::uint64_t cpuNs;
    };

    static Clock::time_point at(std::uint64_t ns)
    {
        // The probe reads CLOCK_MONOTONIC, which is the steady clock here.
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
    }

    void loop()
    {
        Record record{};
        size_t have = 0;
        char* bytes = reinterpret_cast<char*>(&record);
        // A read may end in the middle of a record. If 10 bytes come, have is 10 and the next read
        // asks for the other 14; only a full 24 bytes are used. Asking for no more than the rest
        // keeps each read inside one record.
        for (ssize_t n; (n = ::read(m_fd, bytes + have, sizeof record - have)) > 0;) {
            have += size_t(n);
            if (have < sizeof record)
                continue;
            have = 0;
            m_heard = true;
            std::scoped_lock lock(m_lock);
            m_slices.push_back({at(record.startNs), at(record.endNs), double(record.cpuNs) / 1e6});
        }
    }

    int m_fd;
    std::thread m_thread;
    std::atomic<bool> m_heard{false};
    mutable std::mutex m_lock;
    std::vector<Slice> m_slices;
};

// ---- the program ----------------------------------------------------------------------------------

struct LogLine
{
    // The time at which the reader got the line, not when the program wrote it. waitFor() hands it
    // on, so its own 10 ms polling does not blur the measurement.
    Clock::time_point at;
    std::string text;
};

class Started
{
public:
    // Builds an environment with a home of its own, then starts the program with the probe loaded
    // into it. The probe's write end is closed here after the spawn, so the caller must not use it
    // again. A failed start shows as pid 0.
    Started(const Options& options, const std::string& configuration, const Display* display, int probeFd)
    {
        home.setAutoRemove(true);
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // These names are set anew below or must not reach the program from the caller's
            // session. A name counts only at the very start of an entry, so WAYLAND_DISPLAY= needs
            // a place of its own beside DISPLAY=.
            const auto dropped = {"HOME=", "QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=",
                                  "KARSTWELL_TEST_CONFIGURATION=", "LD_PRELOAD="};
            if (std::none_of(dropped.begin(), dropped.end(),
                             [&entry](const char* name) { return entry.rfind(name, 0) == 0; }))
                env.push_back(entry);
        }
        env.push_back("HOME=" + home.path().toStdString());
        // Home and runtime directory are private to this run. send() passes on the same ones, so
        // its command is meant for this program and not for a Karstwell the user has open.
        env.push_back("XDG_RUNTIME_DIR=" + home.path().toStdString());
        if (display) {
            env.push_back("QT_QPA_PLATFORM=xcb");
            env.push_back("DISPLAY=" + display->name);
        } else {
            env.push_back("QT_QPA_PLATFORM=offscreen");
        }
        env.push_back("LD_PRELOAD=" + std::string(KW_PROBE_PATH));
        env.push_back("KARSTWELL_STALL_PROBE_FD=" + std::to_string(probeChildFd));
        program = options.program;
        arguments = {program, "--v", "--configuration:" + configuration};
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        started = Clock::now();
        pid = spawn(arguments, env, fds[1], true, probeFd);
        ::close(fds[1]);
        ::close(probeFd);
        // Both write ends are closed in this process by now, so the program's end is what lets the
        // two reading threads finish.
        m_out = fds[0];
        if (pid > 0)
            m_reader = std::thread([this] { read(); });
    }

    ~Started()
    {
        stop(pid);
        if (m_reader.joinable())
            m_reader.join();
        if (m_out >= 0)
            ::close(m_out);
    }

    // Waits for a line that contains the text; answers when it came.
    std::optional<Clock::time_point> waitFor(const std::string& text, double seconds)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            {
                std::scoped_lock lock(m_lock);
                for (const LogLine& line : m_lines)
                    if (line.text.find(text) != std::string::npos)
                        return line.at;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    std::vector<LogLine> lines() const
    {
        std::scoped_lock lock(m_lock);
        return m_lines;
    }

    // Sends a karstwell:// command as another start of the program does.
    void send(const std::string& command)
    {
        // Only the platform is changed, so the second start can do without the X display. run()
        // waits for it to end, so its own running time falls inside the measured step.
        std::vector<std::string> second = env;
        for (auto& e : second)
            if (e.rfind("QT_QPA_PLATFORM=", 0) == 0)
                e = "QT_QPA_PLATFORM=offscreen";
        run({program, "karstwell://" + command}, second);
    }

    QTemporaryDir home;
    std::vector<std::string> env;
    std::string program;
    std::vector<std::string> arguments;
    Clock::time_point started;
    pid_t pid = 0;

private:
    void read()
    {
        std::string pending;
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_out, buffer, sizeof buffer)) > 0;) {
            const Clock::time_point now = Clock::now();
            pending.append(buffer, size_t(n));
            // One read may bring several lines or part of one. From a, newline, b the line a is
            // stored and b waits in pending for its newline. Lines completed by one read share one
            // time.
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                std::scoped_lock lock(m_lock);
                m_lines.push_back({now, pending.substr(0, end)});
            }
        }
    }

    int m_out = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::vector<LogLine> m_lines;
};

// ---- the machines -------------------------------------------------------------------------------

QJsonObject fileEntry(const QString& kind, const QString& content = QString())
{
    QJsonObject entry{{QStringLiteral("readOnly"), false}, {QStringLiteral("type"), QJsonObject{{kind, QJsonObject()}}}};
    if (kind == QLatin1String("text"))
        entry.insert(QStringLiteral("content"), content);
    return entry;
}

// The demo machine with other programs' commands allowed, and `sites` more parked sites.
bool writeMachine(const QString& path, int sites)
{
    QFile demo(QStringLiteral(KW_DEMO_MACHINE_PATH));
    if (!demo.open(QIODevice::ReadOnly))
        return false;
    QJsonObject document = QJsonDocument::fromJson(demo.readAll()).object();
    QJsonArray preferences = document.value(QStringLiteral("preferenceOverrides")).toArray();
    // The name and its value go in as two neighbouring items, so these two must be appended
    // together and in this order.
    preferences.append(QStringLiteral("allow_protocol_for_integrations"));
    preferences.append(QJsonObject{{QStringLiteral("bool"), QJsonObject{{QStringLiteral("_0"), true}}}});
    document.insert(QStringLiteral("preferenceOverrides"), preferences);
    QJsonObject files = document.value(QStringLiteral("filesystem")).toObject();
    const QString composer = QStringLiteral("{\"require\": {\"php\": \"^8.2\", \"laravel/framework\": \"^11.0\"}}\n");
    for (int i = 0; i < sites; ++i) {
        // The number is padded to five digits, so 42 becomes site00042 and the default 10000 sites
        // run from site00000 to site09999.
        const QString folder = QStringLiteral("/Users/user/Sites/site%1").arg(i, 5, 10, QLatin1Char('0'));
        files.insert(folder, fileEntry(QStringLiteral("directory")));
        files.insert(folder + QStringLiteral("/composer.json"), fileEntry(QStringLiteral("text"), composer));
    }
    // toArray() and toObject() gave copies, so the changed parts have to be put back into the
    // document.
    document.insert(QStringLiteral("filesystem"), files);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write(QJsonDocument(document).toJson(QJsonDocument::Compact));
    return true;
}

// ---- the walk -------------------------------------------------------------------------------------

struct Phase
{
    std::string name;
    Clock::time_point start;
    Clock::time_point end;
};

void sleepFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The machine's load while the walk ran: the load average and how busy the processors were.
std::string machineLoad()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return "unknown";
    // Cuts at the third space: in 0.52 0.58 0.59 1/467 12345 the spaces are at 4, 9 and 14, and
    // the first 14 characters are the three averages.
    const QByteArray text = load.readAll().trimmed();
    return "load average " + text.left(text.indexOf(' ', text.indexOf(' ', text.indexOf(' ') + 1) + 1)).toStdString() +
           " on " + std::to_string(std::thread::hardware_concurrency()) + " processors";
}

// Returns 1 when the measurement could not be made and 0 otherwise, however many slices were over
// the threshold.
int walk(const Options& options, const std::string& machine)
{
    QTemporaryDir folder;
    const int sites = machine == "demo" ? 0 : options.sites;
    const QString configuration = folder.path() + QStringLiteral("/machine.json");
    if (!writeMachine(configuration, sites)) {
        std::fprintf(stderr, "The described machine could not be written from %s.\n", KW_DEMO_MACHINE_PATH);
        return 1;
    }
    // Display, sampler and program are declared in this order because they are destroyed in
    // reverse. The program must end first: that closes the probe's pipe, without which the
    // sampler's join would not return, and the display has to outlast the program that draws on
    // it.
    Display display;
    const bool x11 = options.x11 && display.start(true);
    const bool tray = x11 && display.tray > 0 && ::access("/usr/bin/xdotool", X_OK) == 0;
    int probe[2];
    if (::pipe2(probe, O_CLOEXEC) != 0)
        return 1;
    // Above the descriptors the program's start puts in place.
    const int probeWrite = ::fcntl(probe[1], F_DUPFD_CLOEXEC, 10);
    ::close(probe[1]);
    Slices sampler(probe[0]);
    Started program(options, configuration.toStdString(), x11 ? &display : nullptr, probeWrite);
    if (program.pid <= 0) {
        std::fprintf(stderr, "%s could not be started.\n", options.program.c_str());
        return 1;
    }
    std::printf("\n== %s machine (%d more sites), %s, %s\n", machine.c_str(), sites,
                x11 ? (tray ? ("X display " + display.name + " with a tray").c_str() : "X display, no tray")
                    : "offscreen",
                machineLoad().c_str());
    std::fflush(stdout);

    std::vector<Phase> phases;
    // This text must appear in a line the program prints; if its wording changes there, the walk
    // gives up after 30 seconds.
    const auto ready = program.waitFor("Karstwell is ready to serve!", 30);
    if (!ready) {
        std::fprintf(stderr, "The program did not become ready; its last lines:\n");
        const std::vector<LogLine> lines = program.lines();
        for (size_t i = lines.size() > 30 ? lines.size() - 30 : 0; i < lines.size(); ++i)
            std::fprintf(stderr, "  %s\n", lines[i].text.c_str());
        return 1;
    }
    phases.push_back({"start, to the ready line", program.started, *ready});
    sleepFor(options.settleSeconds);
    phases.push_back({"around ready (" + std::to_string(int(options.settleSeconds)) + " s)", *ready, Clock::now()});
    // The phase covers the action and the wait after it, so late work it sets off still falls
    // under its name. An action that runs a helper counts the helper's time too.
    const auto step = [&](const std::string& name, double seconds, const std::function<void()>& action) {
        const Clock::time_point start = Clock::now();
        action();
        sleepFor(seconds);
        phases.push_back({name, start, Clock::now()});
    };
    step("idle after ready", 6, [] {});
    const auto menu = [&](const std::string& when) {
        if (!tray)
            return;
        step("menu opens" + when, 1.5, [&] { display.clickIcon(); });
        step("menu closes" + when, 1.5, [&] { display.key("Escape"); });
    };
    menu("");
    menu(" (again)");
    step("domain list opens (first window)", 3, [&] { program.send("list"); });
    step("domain list closes", 1.5, [&] {
        if (x11)
            display.keyIn("Domains", "ctrl+w");
    });
    if (x11 && display.shows("Domains"))
        std::printf("(the domain list did not close: its next opening only raises it)\n");
    step("domain list opens again", 3, [&] { program.send("list"); });
    step("switch to PHP 8.3", 4, [&] { program.send("switch/php/8.3"); });
    menu(" after the switch");
    step("switch to PHP 8.4", 4, [&] { program.send("switch/php/8.4"); });
    const Clock::time_point ended = Clock::now();
    // A probe that never wrote would look like a program without a single slice, so silence is an
    // error and not a good result.
    if (!sampler.heard()) {
        std::fprintf(stderr, "The probe in the program reported nothing (%s).\n", KW_PROBE_PATH);
        return 1;
    }
    const std::vector<Slice> slices = sampler.slices();

    std::printf("%-44s %8s %12s %10s\n", "phase", "slices", "longest ms", "(cpu ms)");
    int over = 0;
    for (const Phase& phase : phases) {
        int count = 0;
        const Slice* longest = nullptr;
        for (const Slice& slice : slices) {
            // A slice belongs to the phase in which it begins, even if it ends in a later one. The
            // end is exclusive, so a slice that begins right where one phase passes into the next
            // is counted once.
            if (slice.start < phase.start || slice.start >= phase.end)
                continue;
            if (!longest || slice.end - slice.start > longest->end - longest->start)
                longest = &slice;
            if (msBetween(slice.start, slice.end) > options.overMs)
                ++count;
        }
        std::printf("%-44s %8d %12.1f %10.1f\n", phase.name.c_str(), count,
                    longest ? msBetween(longest->start, longest->end) : 0.0, longest ? longest->cpuMs : 0.0);
        // The first phase is left out of the total: blocking before the ready line is listed but
        // does not count.
        if (phase.start != program.started)
            over += count;
    }
    std::printf("every slice over %.0f ms (wall ms, cpu ms, ms after its phase began):\n", options.overMs);
    for (const Slice& slice : slices) {
        const double wall = msBetween(slice.start, slice.end);
        if (wall <= options.overMs || slice.start >= ended)
            continue;
        const Phase* in = nullptr;
        for (const Phase& phase : phases)
            if (slice.start >= phase.start && slice.start < phase.end)
                in = &phase;
        std::printf("  %-44s %7.1f %7.1f  +%7.0f ms\n", in ? in->name.c_str() : "after the walk", wall, slice.cpuMs,
                    in ? msBetween(in->start, slice.start) : 0.0);
    }
    std::printf("slices over %.0f ms after the start: %d\n", options.overMs, over);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i on to the next argument, so the loop does not read the value as an option. After
        // the last argument it answers an empty string.
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--program")
            options.program = value();
        else if (arg == "--machine") {
            const std::string machine = value();
            options.machines = machine == "both" ? std::vector<std::string>{"demo", "10k"} : std::vector{machine};
        } else if (arg == "--over")
            options.overMs = std::atof(value().c_str());
        else if (arg == "--sites")
            options.sites = std::atoi(value().c_str());
        else if (arg == "--settle")
            options.settleSeconds = std::atof(value().c_str());
        else if (arg == "--display")
            options.x11 = value() != "offscreen";
        else {
            std::fprintf(stderr,
                         "usage: %s [--program PATH] [--machine demo|10k|both] [--over MS] [--sites N] "
                         "[--settle S] [--display offscreen|x11]\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf("Karstwell's main thread, sampled from beside it: %s\n", options.program.c_str());
    int failed = 0;
    // One failed machine makes the exit code 1, but the others are still walked.
    for (const std::string& machine : options.machines)
        failed |= walk(options, machine);
    return failed;
}
