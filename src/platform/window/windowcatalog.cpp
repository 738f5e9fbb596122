/*
 * Chooses the catalogue on each call, so an installed back-end takes over even after the X11 one,
 * built on first need, was handed out.
 */
#include "platform/window/windowcatalog.h"

#include "platform/backends.h"
#include "platform/window/x11windowcatalog.h"

namespace platform {

WindowCatalog *windowCatalog()
{
    if (WindowCatalog *c = backends()->windows)
        return c;
    static X11WindowCatalog display;
    return &display;
}

} // namespace platform
