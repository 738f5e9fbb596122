/*
 * Drops X map notices that come too late, by way of a native event filter that sees them before Qt
 * handles them. The filter compares the mapped window with the program's own windows and swallows
 * the notice when the match is hidden by now.
 */
#include "platform/window/windowmapguard.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

namespace platform {

namespace {
class StaleMapFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit of the type only marks events sent by another client, so it is masked off
        // before comparing.
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
            return false;
        const xcb_window_t mapped = reinterpret_cast<const xcb_map_notify_event_t *>(event)->window;
        // handle() is tested first because winId() would create the native window of a QWindow
        // that has none yet.
        for (QWindow *window : QGuiApplication::allWindows())
            if (window->handle() && xcb_window_t(window->winId()) == mapped)
                return !window->isVisible(); // hidden again since: not on screen for us
        return false;
    }
};
} // namespace

void installWindowMapGuard()
{
    static StaleMapFilter *filter = nullptr;
    // Returning before the filter is made leaves it null, so a call that came too early can be
    // repeated later with effect.
    if (filter || !QCoreApplication::instance() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    filter = new StaleMapFilter;
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

} // namespace platform
