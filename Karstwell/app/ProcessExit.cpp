/*
 * Ends the process through a replaceable handler kept behind a mutex, else by flushing the output
 * and calling _exit.
 */
#include "app/ProcessExit.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {
std::mutex handlerLock;
std::function<void(int)>& handlerSlot()
{
    static std::function<void(int)> handler;
    return handler;
}
} // namespace

namespace ProcessExit {

void terminate(int status)
{
    std::function<void(int)> handler;
    {
        std::scoped_lock lock(handlerLock);
        // Copied under the lock and called after it is released, so a handler that throws or sets
        // another handler does not hold it.
        handler = handlerSlot();
    }
    if (handler)
        handler(status);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

void setHandlerForTesting(std::function<void(int)> handler)
{
    std::scoped_lock lock(handlerLock);
    handlerSlot() = std::move(handler);
}

} // namespace ProcessExit
