#include "platform/tick.h"

#include <QMutex>

#include <ctime>

namespace platform {

namespace {
QMutex sMutex;
std::function<quint32()> sSource;

quint32 monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
}
} // namespace

quint32 tickMs()
{
    QMutexLocker lock(&sMutex);
    return sSource ? sSource() : monotonicMs();
}

void setTickSource(std::function<quint32()> source)
{
    QMutexLocker lock(&sMutex);
    sSource = std::move(source);
}

} // namespace platform
