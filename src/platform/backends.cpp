#include "platform/backends.h"

#include <QMutex>
#include <QMutexLocker>

namespace platform {

namespace {
// Neither is ever destroyed: the clock and the loggers ask for the set until the
// process's very end, after static objects have gone.
QBasicMutex sLock;

// Under sLock.
std::shared_ptr<const Backends> &current()
{
    static auto *set = new std::shared_ptr<const Backends>(std::make_shared<const Backends>());
    return *set;
}
} // namespace

std::shared_ptr<const Backends> backends()
{
    QMutexLocker lock(&sLock);
    return current();
}

void setBackends(const Backends &set)
{
    auto next = std::make_shared<const Backends>(set);
    QMutexLocker lock(&sLock);
    current() = std::move(next);
}

void updateBackends(const std::function<void(Backends &)> &change)
{
    QMutexLocker lock(&sLock);
    auto next = std::make_shared<Backends>(*current());
    change(*next);
    current() = std::move(next);
}

} // namespace platform
