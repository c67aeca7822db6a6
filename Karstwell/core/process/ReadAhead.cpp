/*
 * Finds the caller's processor and takes it out of another thread's affinity mask through the
 * Linux scheduler calls.
 */
#include "core/process/ReadAhead.h"

#include <QThread>
#include <sched.h>

namespace readahead {

int prepareCaller()
{
    QThread::currentThread();
    return ::sched_getcpu();
}

void keepOff(int processor)
{
    if (processor < 0 || processor >= CPU_SETSIZE)
        return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || !CPU_ISSET(processor, &allowed))
        return;
    CPU_CLR(processor, &allowed);
    // Where that processor was the only one allowed, the set is now empty and the mask stays
    // unchanged.
    if (CPU_COUNT(&allowed) > 0)
        ::sched_setaffinity(0, sizeof allowed, &allowed);
}

} // namespace readahead
