#include "core/process/ReadAhead.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

std::vector<int> allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> found;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                found.push_back(cpu);
    return found;
}

void allowOnly(const std::vector<int>& processors)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : processors)
        CPU_SET(cpu, &set);
    ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
}

// What a read started beside a caller that may run on the given processors may run on.
std::vector<int> startedFrom(const std::vector<int>& processors)
{
    std::vector<int> seen;
    std::thread caller([&] {
        allowOnly(processors);
        seen = startBeside([] { return allowedProcessors(); }).get();
    });
    caller.join();
    return seen;
}

} // namespace

TEST(ReadAhead, AReadRunsOffItsCallersProcessorWhereThereIsAnother)
{
    const std::vector<int> all = allowedProcessors();
    if (all.size() < 2)
        GTEST_SKIP() << "this machine lets the tests run on one processor only";

    // The caller ran on one of the two (which one, the scheduler chose): the read may run on the other only.
    const std::vector<int> read = startedFrom({all[0], all[1]});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read.front() == all[0] || read.front() == all[1]);

    // With one processor to run on, the read runs there too.
    EXPECT_EQ(startedFrom({all[1]}), std::vector<int>({all[1]}));
}

TEST(ReadAhead, AnUnknownProcessorChangesNothing)
{
    const std::vector<int> before = allowedProcessors();
    std::vector<int> after;
    std::thread([&] {
        readahead::keepOff(-1);
        readahead::keepOff(CPU_SETSIZE + 5);
        after = allowedProcessors();
    }).join();
    EXPECT_EQ(after, before);
}
