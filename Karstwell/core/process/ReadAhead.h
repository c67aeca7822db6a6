#pragma once

#include <future>
#include <utility>

namespace readahead {

// Readies the calling thread to start a read and answers the processor it runs on (-1 when the
// system does not say). The caller is made known to Qt first: Qt takes the first thread it meets
// for the program's main thread, and a read started before the application exists must not be it.
int prepareCaller();

// Keeps the calling thread off that processor while another is allowed to it; nothing otherwise.
void keepOff(int processor);

} // namespace readahead

// Starts work the start will soon need on a thread of its own, kept off the processor the
// caller runs on. Some schedulers put a new thread on its creator's processor, where the two
// take turns instead of running side by side, and the start waits for the read meant to spare
// it a wait. The returned future's destructor waits for the work.
template <typename Work>
auto startBeside(Work work)
{
    return std::async(std::launch::async,
                      [processor = readahead::prepareCaller(), work = std::move(work)]() mutable {
                          readahead::keepOff(processor);
                          return work();
                      });
}
