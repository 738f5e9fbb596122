/*
 * Picks an installed factory or the X11 device anew on each call, so a changed set counts from the
 * next one.
 */
#include "platform/capture/duplicationdevice.h"

#include "platform/backends.h"
#include "platform/capture/x11duplicationdevice.h"

namespace platform {

std::unique_ptr<IDuplicationDevice> createDuplicationDevice()
{
    // A copy, because the shared set may go once this statement ends.
    const DuplicationDeviceFactory factory = backends()->duplication;
    if (factory)
        return factory();
    std::unique_ptr<X11DuplicationDevice> device(new X11DuplicationDevice);
    if (!device->isValid())
        return nullptr;
    return device;
}

bool isDuplicationAvailable()
{
    if (backends()->duplication)
        return true;
    return X11DuplicationDevice().isValid();
}

} // namespace platform
