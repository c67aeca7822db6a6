// The stall detector's probe, preloaded into the program it watches. It sees the main thread go
// into its event loop's wait and come out of it, and hands the detector every slice between the
// two (wall and thread CPU time, CLOCK_MONOTONIC nanoseconds) that lasted at least 1 ms, over the
// descriptor named by KARSTWELL_STALL_PROBE_FD. A wait is the event loop's when GLib's main loop
// makes it (or, in a process without GLib, Qt's own dispatcher); a poll made by anything else on
// the main thread (an X round trip, a wait for a child) is part of the slice, as the user feels it.
// Without the variable, and on every other thread, it only passes the calls on.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Record
{
    std::uint64_t startNs;
    std::uint64_t endNs;
    std::uint64_t cpuNs;
};

int probeFd = -1;
pthread_t mainThread;
bool withGlib = false;
std::uint64_t sliceStart = 0;
std::uint64_t sliceCpu = 0;

std::uint64_t nowNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
}

__attribute__((constructor)) void startProbe()
{
    const char* fd = std::getenv("KARSTWELL_STALL_PROBE_FD");
    if (!fd)
        return;
    probeFd = std::atoi(fd);
    // What the program starts is not watched.
    unsetenv("KARSTWELL_STALL_PROBE_FD");
    unsetenv("LD_PRELOAD");
    ::fcntl(probeFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(probeFd, F_SETFL, ::fcntl(probeFd, F_GETFL) | O_NONBLOCK);
    mainThread = pthread_self();
    sliceStart = nowNs(CLOCK_MONOTONIC);
    sliceCpu = nowNs(CLOCK_THREAD_CPUTIME_ID);
}

// Whether a wait made from this address is the event loop's; the answers are kept per address.
bool madeByEventLoop(void* caller)
{
    struct Known
    {
        void* caller;
        bool loop;
    };
    static Known known[64];
    static int count = 0;
    for (int i = 0; i < count; ++i)
        if (known[i].caller == caller)
            return known[i].loop;
    Dl_info info{};
    const char* file = dladdr(caller, &info) && info.dli_fname ? info.dli_fname : "";
    if (!withGlib && dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD))
        withGlib = true;
    const bool loop = withGlib ? std::strstr(file, "libglib-2.0") != nullptr : std::strstr(file, "libQt6Core") != nullptr;
    if (count < 64)
        known[count++] = {caller, loop};
    return loop;
}

bool entersLoop(void* caller)
{
    if (probeFd < 0 || !pthread_equal(pthread_self(), mainThread) || !madeByEventLoop(caller))
        return false;
    const std::uint64_t end = nowNs(CLOCK_MONOTONIC);
    if (end - sliceStart >= 1000000u) {
        const Record record{sliceStart, end, nowNs(CLOCK_THREAD_CPUTIME_ID) - sliceCpu};
        [[maybe_unused]] const ssize_t written = ::write(probeFd, &record, sizeof record);
    }
    return true;
}

void leavesLoop()
{
    sliceStart = nowNs(CLOCK_MONOTONIC);
    sliceCpu = nowNs(CLOCK_THREAD_CPUTIME_ID);
}

template <typename F> F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    using Poll = int (*)(pollfd*, nfds_t, int);
    static const Poll real = next<Poll>("poll");
    const bool loop = entersLoop(__builtin_return_address(0));
    const int result = real(fds, count, timeout);
    if (loop)
        leavesLoop();
    return result;
}

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    using Ppoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
    static const Ppoll real = next<Ppoll>("ppoll");
    const bool loop = entersLoop(__builtin_return_address(0));
    const int result = real(fds, count, timeout, mask);
    if (loop)
        leavesLoop();
    return result;
}
