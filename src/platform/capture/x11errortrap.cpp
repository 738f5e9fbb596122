#include "platform/capture/x11errortrap.h"

#include <QHash>
#include <QMutex>

namespace platform {
namespace {

QMutex g_mutex;
struct Slot
{
    int depth = 0;
    int error = 0; // first error code since the innermost trap began (0: none)
};
QHash<Display *, Slot> g_trapped;
XErrorHandler g_previous = nullptr;
bool g_installed = false;

int trapHandler(Display *display, XErrorEvent *event)
{
    {
        QMutexLocker lock(&g_mutex);
        auto it = g_trapped.find(display);
        if (it != g_trapped.end()) {
            if (it.value().error == 0)
                it.value().error = event->error_code;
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
    // A trap inside another one on the same connection starts clean and hands
    // the outer one's error back when it ends.
    Slot &slot = g_trapped[m_display];
    ++slot.depth;
    m_outerError = slot.error;
    slot.error = 0;
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    QMutexLocker lock(&g_mutex);
    auto it = g_trapped.find(m_display);
    if (it == g_trapped.end())
        return;
    if (--it.value().depth <= 0) {
        g_trapped.erase(it);
        return;
    }
    if (m_outerError != 0)
        it.value().error = m_outerError;
}

int X11ErrorTrap::check()
{
    XSync(m_display, False);
    QMutexLocker lock(&g_mutex);
    return g_trapped.value(m_display).error;
}

} // namespace platform
