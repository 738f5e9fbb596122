/*
 * Derives the desktop's geometry from the list of display devices, read afresh on each call, and
 * tells injectors whether they may place the pointer. Devices without a positive width and height
 * are ignored.
 */
#include "platform/input/desktoparea.h"

#include "platform/display/displaydevices.h"
#include "platform/input/inputlog.h"
#include "platform/vdisplay/portalmonitordriver.h"

namespace platform {

QRect inputDesktopArea()
{
    for (const DisplayDevice &d : displayDevices())
        if (d.primary && d.width > 0 && d.height > 0)
            return QRect(d.left, d.top, d.width, d.height);
    return QRect(0, 0, 1920, 1080);
}

QRect inputDesktopLayout()
{
    // A null rectangle adds nothing to a union: 1920 x 1080 at 0,0 and 1280 x 1024 at 1920,0 give
    // 3200 x 1080.
    QRect layout;
    for (const DisplayDevice &d : displayDevices())
        if (d.width > 0 && d.height > 0)
            layout = layout.united(QRect(d.left, d.top, d.width, d.height));
    return layout;
}

bool pointerPlaceableOnDesktop(const char *pointer, std::atomic<bool> *said)
{
    const bool onAddedMonitor = extendedScreenStream().node != 0;
    // The exchange lets just one of several concurrent callers log.
    if (onAddedMonitor && !said->exchange(true))
        qCWarning(lcPlatformInput).noquote() << pointer << "cannot be placed on the extended screen's monitor, its"
                                             << "pointer and touch input is dropped";
    // Rearms the warning for the next added monitor.
    if (!onAddedMonitor)
        *said = false;
    return !onAddedMonitor;
}

} // namespace platform
