/*
 * Loads the kit's resources, then registers the devicelistart set exactly once, even when several
 * threads ask at the same time.
 */
#include "pages/devicelistresources.h"

#include "widgets/kitresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerDeviceListResources()
{
    Q_INIT_RESOURCE(devicelistart);
}

void DeviceListResources::ensureLoaded()
{
    KitResources::ensureLoaded();
    static std::once_flag once;
    std::call_once(once, registerDeviceListResources);
}
