#include "platform/vdisplay/virtualmonitordriver.h"

#include "platform/desktopcapabilities.h"
#include "platform/vdisplay/portalmonitordriver.h"
#include "platform/vdisplay/simulatedmonitordriver.h"

namespace platform {

VirtualMonitorDriver *virtualMonitorDriver()
{
    if (desktopCapabilities().screen == ScreenSource::Portal)
        return PortalMonitorDriver::instance();
    return SimulatedMonitorDriver::instance();
}

} // namespace platform
