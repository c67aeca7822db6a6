// Preloaded into a program a test starts: every thread but the main one waits the given number of
// microseconds (KARSTWELL_TEST_READER_DELAY_US) when it first asks which processors it may use,
// as the start's reads ahead do before they begin. A loaded machine holds such threads back in
// the same way; here the delay is the same at every run.
#include <dlfcn.h>
#include <sched.h>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set)
{
    using Real = int (*)(pid_t, size_t, cpu_set_t*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sched_getaffinity"));
    if (::syscall(SYS_gettid) != ::getpid()) {
        if (const char* delay = std::getenv("KARSTWELL_TEST_READER_DELAY_US"))
            ::usleep(static_cast<useconds_t>(std::atoi(delay)));
    }
    return real ? real(pid, size, set) : -1;
}
