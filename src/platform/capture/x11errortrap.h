#pragma once
// Internal to src/platform: includes Xlib.
// Qt first: Xlib's macros (Bool, Status, None) break Qt headers that follow them.
#include <QImage>
#include <QMetaType>
#include <QTextStream>
#include <QVariant>

#include <X11/Xlib.h>

namespace platform {

// Catches the X errors of one of our own connections between construction and
// check(). Errors on connections that are not ours (the toolkit's) go to the
// handler that was installed before ours.
class X11ErrorTrap
{
public:
    explicit X11ErrorTrap(Display *display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap &) = delete;
    X11ErrorTrap &operator=(const X11ErrorTrap &) = delete;

    // Syncs with the server; the first error code caught, or 0 (Success).
    int check();

private:
    Display *m_display;
    int m_outerError = 0;
};

} // namespace platform
