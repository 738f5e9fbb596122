/*
 * Chooses the driver that suits the desktop and holds what the drivers share: the virtual
 * monitor's place and its display entry.
 */
#include "platform/vdisplay/virtualmonitordriver.h"

#include "platform/desktopcapabilities.h"
#include "platform/vdisplay/portalmonitordriver.h"
#include "platform/vdisplay/simulatedmonitordriver.h"

namespace platform {

QPoint placeBesideScreens()
{
    int right = 0;
    for (const DisplayDevice &s : displayDevices()) {
        // A virtual monitor already listed is left out, so it does not push the place further
        // right. Screens spanning 0 to 1920 and 1920 to 4480 give 4480.
        if (s.description != QLatin1String(kSimulatedMonitorDeviceString))
            right = qMax(right, s.left + s.width);
    }
    return QPoint(right, 0);
}

DisplayDevice virtualMonitorDisplay(const QSize &size, const QPoint &place)
{
    DisplayDevice d;
    d.description = QLatin1String(kSimulatedMonitorDeviceString);
    d.width = size.width();
    d.height = size.height();
    d.left = place.x();
    d.top = place.y();
    return d;
}

VirtualMonitorDriver *virtualMonitorDriver()
{
    if (desktopCapabilities().screen == ScreenSource::Portal)
        return PortalMonitorDriver::instance();
    return SimulatedMonitorDriver::instance();
}

} // namespace platform
