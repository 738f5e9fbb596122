#include "platform/input/desktoparea.h"

#include "platform/display/displaydevices.h"

namespace platform {

QRect inputDesktopArea()
{
    for (const DisplayDevice &d : displayDevices())
        if (d.primary && d.width > 0 && d.height > 0)
            return QRect(d.left, d.top, d.width, d.height);
    return QRect(0, 0, 1920, 1080);
}

} // namespace platform
