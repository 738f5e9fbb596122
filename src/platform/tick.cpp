/*
 * Reads the installed clock, or CLOCK_MONOTONIC without one.
 */
#include "platform/tick.h"

#include "platform/backends.h"

#include <ctime>

namespace platform {

namespace {

quint32 monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
}
} // namespace

quint32 tickMs()
{
    // Holding the shared pointer keeps the set alive during the tick call.
    const std::shared_ptr<const Backends> set = backends();
    return set->tick ? set->tick() : monotonicMs();
}

} // namespace platform
