#include "platform/ChildProcess.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// Pipes are close-on-exec so that a child started at the same time on another thread does not
// inherit our ends and keep a stream open after its own process has exited.
bool makePipe(int fds[2])
{
#ifdef __linux__
    return pipe2(fds, O_CLOEXEC) == 0;
#else
    if (pipe(fds) != 0)
        return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
#endif
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A null-terminated array of C strings that owns its bytes.
class CStrings
{
public:
    explicit CStrings(const QStringList& list)
    {
        m_bytes.reserve(list.size());
        for (const QString& s : list)
            m_bytes.push_back(s.toLocal8Bit());
        for (QByteArray& b : m_bytes)
            m_pointers.push_back(b.data());
        m_pointers.push_back(nullptr);
    }
    char** data() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_bytes;
    std::vector<char*> m_pointers;
};

} // namespace

ChildProcess::ChildProcess(Options options) : m_options(std::move(options)) {}

ChildProcess::~ChildProcess()
{
    closeFd(m_outFd);
    closeFd(m_errFd);
    if (m_pid > 0 && !m_reaped && !tryReap()) {
        const pid_t pid = static_cast<pid_t>(m_pid);
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

void ChildProcess::start()
{
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (!makePipe(outPipe))
        throw ProcessLaunchError(errorText(errno));
    if (m_options.captureErr && !makePipe(errPipe)) {
        const int error = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        throw ProcessLaunchError(errorText(error));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    if (m_options.captureErr)
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // Signals we ignore or block must not be ignored or blocked by the tools we run.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    if (m_options.ownSession) {
#ifdef POSIX_SPAWN_SETSID
        flags |= POSIX_SPAWN_SETSID;
#else
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
#endif
    }
    posix_spawnattr_setflags(&attributes, flags);

    QStringList argv = m_options.arguments;
    argv.prepend(m_options.program);
    CStrings args(argv);
    std::optional<CStrings> env;
    if (m_options.environment)
        env.emplace(*m_options.environment);
    const QByteArray program = m_options.program.toLocal8Bit();

    pid_t pid = -1;
    const bool search = !m_options.program.contains(QLatin1Char('/'));
    const int rc = search ? posix_spawnp(&pid, program.constData(), &actions, &attributes, args.data(),
                                         env ? env->data() : environ)
                          : posix_spawn(&pid, program.constData(), &actions, &attributes, args.data(),
                                        env ? env->data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    ::close(outPipe[1]);
    if (m_options.captureErr)
        ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        if (m_options.captureErr)
            ::close(errPipe[0]);
        throw ProcessLaunchError(errorText(rc));
    }
    m_pid = pid;
#ifdef F_SETPIPE_SZ
    // A tool that writes fast (a long listing, a download's log) fills a pipe of the default 64 KiB
    // in a moment and then waits on every read; with a larger one it writes on while we read.
    // The pages are used only as data waits; where the system refuses, the default stays.
    ::fcntl(outPipe[0], F_SETPIPE_SZ, 1 << 20);
#endif
    m_outFd = outPipe[0];
    m_errFd = m_options.captureErr ? errPipe[0] : -1;
}

qint64 ChildProcess::pid() const
{
    return m_pid;
}

namespace {

// A descriptor that becomes readable when the process exits, where the system has one.
int exitDescriptor(qint64 pid)
{
#if defined(__linux__) && defined(SYS_pidfd_open)
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

ChildProcess::Drained ChildProcess::drain(const DataHandler& handler, Until until,
                                          std::optional<Clock::time_point> deadline)
{
    // As large as the output pipe, so that one read takes whatever waits in it.
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    // With outputEndsAndExited the run ends when the process itself exits, even while a child it
    // left in the background holds the streams open: what the process wrote is in the pipes by
    // then, is read, and the streams are closed.
    const bool endsAtExit = until == Until::outputEndsAndExited && m_pid > 0 && !m_reaped;
    int exitFd = endsAtExit ? exitDescriptor(m_pid) : -1;
    const auto closeExitFd = [&exitFd] {
        if (exitFd >= 0)
            ::close(exitFd);
        exitFd = -1;
    };
    // What is left in the pipes once the process has exited; a background child that keeps on
    // writing is not followed for long.
    const auto readTheRest = [&]() -> bool {
        for (int* fd : {&m_outFd, &m_errFd}) {
            if (*fd < 0)
                continue;
            const Channel channel = fd == &m_outFd ? Channel::out : Channel::err;
            ::fcntl(*fd, F_SETFL, ::fcntl(*fd, F_GETFL) | O_NONBLOCK);
            for (int reads = 0; reads < 64; ++reads) {
                const ssize_t n = ::read(*fd, buffer.data(), static_cast<size_t>(buffer.size()));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                if (!handler(channel, QByteArray(buffer.constData(), n)))
                    return false;
            }
            closeFd(*fd);
            if (!handler(channel, QByteArray()))
                return false;
        }
        return true;
    };

    while (m_outFd >= 0 || m_errFd >= 0) {
        int timeoutMs = -1;
        if (deadline) {
            const auto now = Clock::now();
            if (now >= *deadline) {
                closeExitFd();
                return Drained::timedOut;
            }
            const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count() + 1;
            timeoutMs = static_cast<int>(std::min<long long>(left, 60'000));
        }
        // Without an exit descriptor the exit is looked for between reads and every 20 ms.
        if (endsAtExit && exitFd < 0 && (timeoutMs < 0 || timeoutMs > 20))
            timeoutMs = 20;
        pollfd fds[3];
        Channel channels[2];
        nfds_t count = 0;
        if (m_outFd >= 0) {
            fds[count] = {m_outFd, POLLIN, 0};
            channels[count++] = Channel::out;
        }
        if (m_errFd >= 0) {
            fds[count] = {m_errFd, POLLIN, 0};
            channels[count++] = Channel::err;
        }
        const nfds_t streams = count;
        if (exitFd >= 0)
            fds[count++] = {exitFd, POLLIN, 0};
        const int ready = ::poll(fds, count, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (nfds_t i = 0; i < streams; ++i) {
            if (fds[i].revents == 0)
                continue;
            int& fd = channels[i] == Channel::out ? m_outFd : m_errFd;
            const ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n > 0) {
                if (!handler(channels[i], QByteArray::fromRawData(buffer.constData(), n))) {
                    closeExitFd();
                    return Drained::stopped;
                }
                continue;
            }
            // End of the stream (or a read error, which ends it just the same).
            closeFd(fd);
            if (!handler(channels[i], QByteArray())) {
                closeExitFd();
                return Drained::stopped;
            }
        }
        const bool exitSignalled = exitFd >= 0 && fds[count - 1].revents != 0;
        if (endsAtExit && (m_outFd >= 0 || m_errFd >= 0) && (exitFd < 0 || exitSignalled) && tryReap()) {
            closeExitFd();
            if (!readTheRest())
                return Drained::stopped;
            break;
        }
    }
    closeExitFd();
    if (until == Until::outputEndsAndExited && !waitForExit(deadline))
        return Drained::timedOut;
    return Drained::done;
}

int ChildProcess::exitCode() const
{
    return m_reaped && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

bool ChildProcess::terminatedBySignal() const
{
    return m_reaped && WIFSIGNALED(m_status);
}

void ChildProcess::terminate(std::chrono::milliseconds grace)
{
    if (m_pid <= 0)
        return;
    const pid_t pid = static_cast<pid_t>(m_pid);
    // With a session of its own the child leads a process group of the same number; the group
    // keeps that number reserved while any member lives, so signalling it cannot hit a stranger.
    const pid_t target = m_options.ownSession ? -pid : pid;
    if (m_reaped && !m_options.ownSession)
        return;
    ::kill(target, SIGTERM);
    const auto until = Clock::now() + grace;
    while (Clock::now() < until) {
        if (!m_reaped)
            tryReap();
        if (m_reaped && (!m_options.ownSession || (::kill(target, 0) != 0 && errno == ESRCH)))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!m_reaped || m_options.ownSession)
        ::kill(target, SIGKILL);
    if (!m_reaped)
        reapBlocking();
    closeFd(m_outFd);
    closeFd(m_errFd);
}

bool ChildProcess::interrupt(std::chrono::milliseconds grace)
{
    if (m_pid <= 0 || m_reaped)
        return true;
    const pid_t pid = static_cast<pid_t>(m_pid);
    ::kill(m_options.ownSession ? -pid : pid, SIGTERM);
    return waitForExit(Clock::now() + grace);
}

std::optional<ChildProcess::Clock::time_point>
ChildProcess::deadlineAfter(std::chrono::duration<double> timeout)
{
    double seconds = timeout.count();
    if (!std::isfinite(seconds))
        return std::nullopt;
    // Beyond a few decades a time-out is as good as none (and would overflow the clock).
    if (seconds > 1e9)
        return std::nullopt;
    if (seconds < 0)
        seconds = 0;
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool ChildProcess::tryReap()
{
    if (m_reaped)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t rc = waitpid(static_cast<pid_t>(m_pid), &status, WNOHANG);
    if (rc == static_cast<pid_t>(m_pid)) {
        m_status = status;
        m_reaped = true;
    } else if (rc < 0 && errno == ECHILD) {
        // Someone else reaped it; all we can say is that it is gone.
        m_reaped = true;
    }
    return m_reaped;
}

void ChildProcess::reapBlocking()
{
    int status = 0;
    pid_t rc;
    while ((rc = waitpid(static_cast<pid_t>(m_pid), &status, 0)) < 0 && errno == EINTR) {
    }
    if (rc == static_cast<pid_t>(m_pid))
        m_status = status;
    m_reaped = true;
}

bool ChildProcess::waitForExit(std::optional<Clock::time_point> deadline)
{
    if (m_pid <= 0 || m_reaped)
        return true;
    if (!deadline) {
        reapBlocking();
        return true;
    }
    // The streams usually end as the process exits; a short, growing back-off covers the rest.
    auto pause = std::chrono::microseconds(200);
    while (!tryReap()) {
        const auto now = Clock::now();
        if (now >= *deadline)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, *deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(20'000));
    }
    return true;
}

void ChildProcess::closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace platform
