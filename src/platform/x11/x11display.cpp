#include "platform/x11/x11display.h"

#include <mutex>

#include <X11/Xlib.h>
#include <X11/extensions/Xge.h>

namespace platform {

// libXext keeps one process-wide table of the connections that use generic events.
// The first extension query on any connection creates it, the close of the last
// connection in it destroys it, and neither holds a lock: connections opened, queried
// and closed on several threads at once lose entries or free the table twice (a crash
// in XCloseDisplay). One connection, entered in the table before any connection of
// ours is handed out and kept open for the process's lifetime, keeps the table alive,
// so it is made once and never destroyed.
_XDisplay *openX11Display()
{
    static std::mutex lock;
    static Display *keeper = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!keeper) { // tried again while there is no server to reach
            keeper = XOpenDisplay(nullptr);
            if (!keeper)
                return nullptr;
            int event = 0, error = 0;
            XGEQueryExtension(keeper, &event, &error);
        }
    }
    return XOpenDisplay(nullptr);
}

} // namespace platform
