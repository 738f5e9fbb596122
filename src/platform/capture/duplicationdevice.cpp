#include "platform/capture/duplicationdevice.h"

#include "platform/capture/x11duplicationdevice.h"

#include <QMutex>
#include <QMutexLocker>

namespace platform {
namespace {
QMutex g_factoryLock;
DuplicationDeviceFactory g_factory;
} // namespace

std::unique_ptr<IDuplicationDevice> createDuplicationDevice()
{
    DuplicationDeviceFactory factory;
    {
        QMutexLocker lock(&g_factoryLock);
        factory = g_factory;
    }
    if (factory)
        return factory();
    std::unique_ptr<X11DuplicationDevice> device(new X11DuplicationDevice);
    if (!device->isValid())
        return nullptr;
    return device;
}

bool isDuplicationAvailable()
{
    {
        QMutexLocker lock(&g_factoryLock);
        if (g_factory)
            return true;
    }
    return X11DuplicationDevice().isValid();
}

void setDuplicationDeviceFactory(DuplicationDeviceFactory factory)
{
    QMutexLocker lock(&g_factoryLock);
    g_factory = std::move(factory);
}

} // namespace platform
