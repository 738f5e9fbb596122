#pragma once
#include "platform/windowhandle.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace platform {

// Queries of the window system about top-level windows, as a window manager
// publishes them (EWMH). Safe from any thread: calls share one connection
// under a lock. A handle that no longer names a window gives empty answers.
class WindowSystem
{
public:
    // The whole-desktop target (the root window).
    static WindowHandle desktopWindow();
    // Managed top-level windows, bottom of the stack first when the manager
    // publishes the stacking order, else in its mapping order.
    static QList<WindowHandle> topLevelWindows();
    static WindowHandle activeWindow();

    static bool isWindow(WindowHandle window);
    static QString title(WindowHandle window);
    // Position in desktop coordinates and size of the window itself.
    static QRect geometry(WindowHandle window);
    static bool isVisible(WindowHandle window);
    static bool isMinimised(WindowHandle window);
    // The largest of the window's icons; null when it has none.
    static QImage icon(WindowHandle window);
    // Process id the window's client announced; -1 when unknown.
    static qint64 processId(WindowHandle window);
};

} // namespace platform
