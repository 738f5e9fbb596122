/*
 * Decides once per process how input can reach a Wayland desktop. waylandInput asks the portal
 * over D-Bus first and connects to the compositor only when the portal lacks keyboard or pointer.
 * That second check gathers the registry's announcements in a Globals on the stack and relies on
 * waylandRoundtrip to tell when they are in. Both checks block the caller, within time limits.
 */
#include "platform/input/waylandinputprobe.h"

#include "platform/input/inputlog.h"
#include "platform/input/remotedesktopsession.h"
#include "platform/screencast/waylandsession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>

namespace platform {

namespace {
constexpr int kPortalTimeoutMs = 5000;
constexpr int kCompositorTimeoutMs = 2000;

struct Globals
{
    bool pointer = false;
    bool keyboard = false;
};

void onGlobal(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    auto *g = static_cast<Globals *>(data);
    if (std::strcmp(interface, "zwlr_virtual_pointer_manager_v1") == 0)
        g->pointer = true;
    else if (std::strcmp(interface, "zwp_virtual_keyboard_manager_v1") == 0)
        g->keyboard = true;
}
void onGlobalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onSyncDone(void *data, wl_callback *, uint32_t)
{
    *static_cast<bool *>(data) = true;
}
const wl_callback_listener kSyncListener = {onSyncDone};
} // namespace

bool waylandRoundtrip(wl_display *display, int timeoutMs)
{
    // The listener writes here through a pointer, so the callback is destroyed before the function
    // returns, whichever way the loop ends.
    bool done = false;
    wl_callback *sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kSyncListener, &done);
    const QDeadlineTimer deadline(timeoutMs);
    while (!done) {
        // Preparing a read fails while events are still queued, so those are dispatched first.
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0)
                break;
        // The dispatch above may already have delivered the answer; a poll now could wait for data
        // that need not come. A prepared read has to be either read or cancelled.
        if (done) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            break;
        }
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        // Each pass gets only what is left: of 2000 ms with 1500 gone, poll waits at most 500.
        const int left = int(qMax<qint64>(0, deadline.remainingTime()));
        const int n = ::poll(&p, 1, left);
        // A signal's interruption starts another pass; a timeout or another poll error ends the
        // wait with done still false.
        if (n <= 0) {
            wl_display_cancel_read(display);
            if (n == 0 || errno != EINTR)
                break;
            continue;
        }
        // Reading only queues the events; the dispatch is what runs onSyncDone and the registry
        // listener.
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            break;
    }
    wl_callback_destroy(sync);
    return done;
}

uint remoteDesktopDeviceTypes(const QString &service)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    auto get = [&](const QString &name) {
        QDBusMessage msg =
            QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/portal/desktop"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        msg << QStringLiteral("org.freedesktop.portal.RemoteDesktop") << name;
        const QDBusMessage reply = bus.call(msg, QDBus::Block, kPortalTimeoutMs);
        // A failed or empty reply becomes an invalid QVariant, which toUInt turns into 0: no
        // interface, or no devices.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        return reply.arguments().first().value<QDBusVariant>().variant();
    };
    if (get(QStringLiteral("version")).toUInt() == 0)
        return 0;
    return get(QStringLiteral("AvailableDeviceTypes")).toUInt() & (RemoteKeyboard | RemotePointer | RemoteTouchscreen);
}

bool compositorOffersVirtualInput()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    Globals globals;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // The compositor handles requests in order, so once the sync is answered the globals it had
    // when the registry was requested have been announced.
    const bool answered = waylandRoundtrip(display, kCompositorTimeoutMs);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        qCWarning(lcPlatformInput) << "the Wayland compositor did not answer within" << kCompositorTimeoutMs << "ms";
    return answered && globals.pointer && globals.keyboard;
}

WaylandInput waylandInput()
{
    static std::once_flag once;
    static WaylandInput kind = WaylandInput::Nothing;
    // Threads that arrive during the first call wait here until it has decided; later calls just
    // read the kept value.
    std::call_once(once, [] {
        if (!isWaylandSession())
            return;
        const uint devices = remoteDesktopDeviceTypes();
        // Both bits must be set: 6 (pointer and touchscreen) masks to 2, not 3, and goes on to the
        // compositor check.
        if ((devices & (RemoteKeyboard | RemotePointer)) == (RemoteKeyboard | RemotePointer)) {
            kind = WaylandInput::Portal;
            qCInfo(lcPlatformInput) << "the receiver's input goes through the desktop portal's RemoteDesktop"
                                       " (device types"
                                    << devices << ")";
        } else if (compositorOffersVirtualInput()) {
            kind = WaylandInput::Wlroots;
            qCInfo(lcPlatformInput) << "the receiver's input goes through the compositor's virtual pointer and"
                                       " keyboard";
        } else {
            qCInfo(lcPlatformInput) << "the Wayland desktop offers no way to inject the receiver's input"
                                       " (no RemoteDesktop portal with keyboard and pointer, no virtual devices)";
        }
    });
    return kind;
}

} // namespace platform
