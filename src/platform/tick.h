#pragma once
#include <QtGlobal>

#include <functional>

namespace platform {

// Monotonic milliseconds that wrap at 2^32, like the system's multimedia timer.
// Take differences unsigned: quint32(now - then).
quint32 tickMs();

// Tests replace the clock through Backends::tick.

} // namespace platform
