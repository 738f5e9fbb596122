#include "platform/capture/x11errortrap.h"

#include <QHash>
#include <QMutex>

namespace platform {
namespace {

QMutex g_mutex;
QHash<Display *, int> g_trapped; // display -> first error code (0: none yet)
XErrorHandler g_previous = nullptr;
bool g_installed = false;

int trapHandler(Display *display, XErrorEvent *event)
{
    {
        QMutexLocker lock(&g_mutex);
        auto it = g_trapped.find(display);
        if (it != g_trapped.end()) {
            if (it.value() == 0)
                it.value() = event->error_code;
            return 0;
        }
    }
    return g_previous ? g_previous(display, event) : 0;
}

} // namespace

X11ErrorTrap::X11ErrorTrap(Display *display) : m_display(display)
{
    XSync(m_display, False);
    QMutexLocker lock(&g_mutex);
    if (!g_installed) {
        g_previous = XSetErrorHandler(trapHandler);
        g_installed = true;
    }
    g_trapped.insert(m_display, 0);
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    QMutexLocker lock(&g_mutex);
    g_trapped.remove(m_display);
}

int X11ErrorTrap::check()
{
    XSync(m_display, False);
    QMutexLocker lock(&g_mutex);
    return g_trapped.value(m_display, 0);
}

} // namespace platform
