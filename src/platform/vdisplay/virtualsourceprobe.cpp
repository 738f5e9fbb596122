/*
 * Opens a portal client for `service` just for this call and tests its reported source types for
 * the virtual bit.
 */
#include "platform/vdisplay/virtualsourceprobe.h"

#include "platform/screencast/screencastportal.h"

namespace platform {

bool offersVirtualSource(const QString &service)
{
    ScreenCastPortal portal(nullptr, service);
    return (portal.availableSourceTypes() & uint(ScreenCastPortal::Source::Virtual)) != 0;
}

} // namespace platform
