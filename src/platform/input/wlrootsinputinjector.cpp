#include "platform/input/wlrootsinputinjector.h"

#include "platform/input/desktoparea.h"
#include "platform/input/evdevbutton.h"
#include "platform/input/inputlog.h"
#include "platform/input/waylandinputprobe.h"
#include "platform/input/wlrootskeymap.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <QVector>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr int kConnectTimeoutMs = 2000;
// A compositor that could not be reached, or whose connection broke, is tried
// again on the first event this long after: the receiver's input comes back
// without a restart of the client.
constexpr int kRetryMs = 3000;
constexpr uint32_t kKeymapFormatXkbV1 = 1;
// One wheel notch in wl_pointer axis units, as libinput reports a wheel click.
constexpr int kAxisPerNotch = 15;
} // namespace

struct WlrootsInputInjector::Private
{
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    QVector<wl_output *> outputs;
    zwlr_virtual_pointer_manager_v1 *pointerManager = nullptr;
    uint32_t pointerManagerVersion = 0;
    zwp_virtual_keyboard_manager_v1 *keyboardManager = nullptr;
    zwlr_virtual_pointer_v1 *pointer = nullptr;
    zwp_virtual_keyboard_v1 *keyboard = nullptr;
    WlrootsKeymap keymap;
    bool opened = false;
    bool broken = false;
    bool saidFailure = false;
    bool onLayout = false; // the pointer spans the whole layout (no one output of its own)
    QElapsedTimer lastTry;
    int wheelRest = 0;
    QRect area;
    QRect areaOverride;
    QElapsedTimer clock;

    static void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        auto *p = static_cast<Private *>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !p->seat) {
            p->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            p->outputs << static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
            p->pointerManagerVersion = qMin<uint32_t>(version, 2);
            p->pointerManager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, p->pointerManagerVersion));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
            p->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    }
    static void onGlobalRemove(void *, wl_registry *, uint32_t) {}

    uint32_t now() const { return uint32_t(clock.elapsed()); }

    // The first failure is a warning; the later tries say so only at debug level.
    bool failed(const char *why)
    {
        if (!saidFailure)
            qCWarning(lcPlatformInput).noquote() << "virtual input:" << why << "(tried again while input comes)";
        else
            qCDebug(lcPlatformInput).noquote() << "virtual input, again:" << why;
        saidFailure = true;
        broken = true;
        return false;
    }

    bool open()
    {
        if (opened && !broken)
            return pointer && keyboard;
        if (lastTry.isValid() && lastTry.elapsed() < kRetryMs)
            return false;
        teardown();
        lastTry.start();
        broken = false;
        if (!clock.isValid())
            clock.start();
        display = wl_display_connect(nullptr);
        if (!display)
            return failed("no Wayland compositor to connect to");
        static const wl_registry_listener listener = {&Private::onGlobal, &Private::onGlobalRemove};
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &listener, this);
        if (!waylandRoundtrip(display, kConnectTimeoutMs) || !seat || !pointerManager || !keyboardManager)
            return failed("the compositor offers no seat, virtual pointer or keyboard");
        // With one output the pointer is placed on it; with several, on the whole
        // layout (the portal does not say which output the cast shows).
        onLayout = !(pointerManagerVersion >= 2 && outputs.size() == 1);
        if (!onLayout)
            pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(pointerManager, seat,
                                                                                         outputs.first());
        else
            pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager, seat);
        keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager, seat);
        if (!keymap.isValid() || !uploadKeymap() || !waylandRoundtrip(display, kConnectTimeoutMs))
            return failed("the virtual devices could not be set up");
        opened = true;
        saidFailure = false;
        qCInfo(lcPlatformInput) << "virtual input: pointer and keyboard set up on the compositor";
        return true;
    }

    bool uploadKeymap()
    {
        const std::string &text = keymap.text();
        const int fd = memfd_create("palvento-keymap", MFD_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        if (ok)
            zwp_virtual_keyboard_v1_keymap(keyboard, kKeymapFormatXkbV1, fd, uint32_t(text.size()));
        ::close(fd); // the request holds a copy of its own
        return ok;
    }

    // Sends what was asked and takes in what the compositor said, without waiting.
    bool flush()
    {
        if (wl_display_dispatch_pending(display) < 0 || wl_display_flush(display) < 0) {
            if (errno == EAGAIN)
                return true;
            if (!broken)
                qCWarning(lcPlatformInput) << "virtual input: the Wayland connection broke:" << std::strerror(errno);
            broken = true;
            return false;
        }
        if (wl_display_prepare_read(display) == 0) {
            pollfd p{wl_display_get_fd(display), POLLIN, 0};
            if (::poll(&p, 1, 0) > 0)
                wl_display_read_events(display);
            else
                wl_display_cancel_read(display);
            wl_display_dispatch_pending(display);
        }
        return true;
    }

    bool ready() { return open() && !broken; }

    // Lets go of the connection and everything on it (a failed or broken one too).
    void teardown()
    {
        if (keyboard)
            zwp_virtual_keyboard_v1_destroy(keyboard);
        if (pointer)
            zwlr_virtual_pointer_v1_destroy(pointer);
        if (pointerManager)
            zwlr_virtual_pointer_manager_v1_destroy(pointerManager);
        if (keyboardManager)
            wl_proxy_destroy(reinterpret_cast<wl_proxy *>(keyboardManager));
        for (wl_output *o : outputs)
            wl_output_destroy(o);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
        keyboard = nullptr;
        pointer = nullptr;
        pointerManager = nullptr;
        pointerManagerVersion = 0;
        keyboardManager = nullptr;
        outputs.clear();
        seat = nullptr;
        registry = nullptr;
        display = nullptr;
        opened = false;
    }

    ~Private() { teardown(); }
};

WlrootsInputInjector::WlrootsInputInjector() : d(new Private) {}

bool WlrootsInputInjector::pointerPlaceable()
{
    // No output of the compositor is known to be the portal's added monitor. Keys
    // still go to the focused window, as the portal's keyboard does.
    return pointerPlaceableOnDesktop("virtual input: the compositor's virtual pointer", &m_saidAddedMonitor);
}

WlrootsInputInjector::~WlrootsInputInjector() = default;

void WlrootsInputInjector::setDesktopArea(const QRect &area)
{
    QMutexLocker lock(&m_mutex);
    d->areaOverride = area;
    d->area = QRect();
}

bool WlrootsInputInjector::moveTo(const QPoint &pos)
{
    if (!pointerPlaceable())
        return false;
    QRect area;
    {
        QMutexLocker lock(&m_mutex);
        area = d->areaOverride.isValid() ? d->areaOverride : d->area;
    }
    if (!area.isValid())
        area = inputDesktopArea(); // outside the lock: it may ask the X server
    const QRect layout = inputDesktopLayout().united(area);
    QMutexLocker lock(&m_mutex);
    d->area = area;
    if (!d->ready())
        return false;
    // A pointer of one output takes the share of that output; one on the whole
    // layout the share of the layout's extent, or the primary display's size would
    // be stretched over every output.
    const QRect onto = d->onLayout ? layout : area;
    const uint32_t x = uint32_t(qBound(0, qBound(area.left(), pos.x(), area.right()) - onto.left(), onto.width() - 1));
    const uint32_t y = uint32_t(qBound(0, qBound(area.top(), pos.y(), area.bottom()) - onto.top(), onto.height() - 1));
    zwlr_virtual_pointer_v1_motion_absolute(d->pointer, d->now(), x, y, uint32_t(onto.width()),
                                            uint32_t(onto.height()));
    zwlr_virtual_pointer_v1_frame(d->pointer);
    return d->flush();
}

bool WlrootsInputInjector::button(MouseButton b, bool down)
{
    if (!pointerPlaceable())
        return false;
    QMutexLocker lock(&m_mutex);
    if (!d->ready())
        return false;
    const uint32_t code = evdevButton(b);
    zwlr_virtual_pointer_v1_button(d->pointer, d->now(), code,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(d->pointer);
    return d->flush();
}

bool WlrootsInputInjector::wheel(int amount)
{
    if (!pointerPlaceable())
        return false;
    QMutexLocker lock(&m_mutex);
    if (!d->ready())
        return false;
    // Whole notches; parts add up. Wayland's axis grows downwards: a wheel turned
    // away from the user (positive here) scrolls up.
    d->wheelRest += amount;
    const int notches = d->wheelRest / 120;
    d->wheelRest -= notches * 120;
    if (notches == 0)
        return true;
    const uint32_t t = d->now();
    zwlr_virtual_pointer_v1_axis_source(d->pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(d->pointer, t, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_int(-notches * kAxisPerNotch), -notches);
    zwlr_virtual_pointer_v1_frame(d->pointer);
    return d->flush();
}

bool WlrootsInputInjector::keyLocked(quint32 sym, bool down)
{
    if (!d->ready())
        return false;
    bool changed = false;
    const uint kc = d->keymap.keyFor(sym, &changed);
    if (!kc) {
        qCDebug(lcPlatformInput) << "virtual input: no key for keysym" << Qt::hex << sym;
        return false;
    }
    if (changed) {
        if (!d->uploadKeymap())
            return false;
        // A new keymap starts the window's keyboard state afresh, while the
        // compositor passes on only a change of the modifiers: the modifiers held
        // are cleared and set again.
        uint dep = 0, lat = 0, lock = 0, group = 0;
        d->keymap.modifiers(&dep, &lat, &lock, &group);
        if (dep | lat | lock) {
            zwp_virtual_keyboard_v1_modifiers(d->keyboard, 0, 0, 0, group);
            zwp_virtual_keyboard_v1_modifiers(d->keyboard, dep, lat, lock, group);
        }
    }
    zwp_virtual_keyboard_v1_key(d->keyboard, d->now(), kc - 8,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // The virtual keyboard's modifier state is the sender's to tell.
    if (d->keymap.update(kc, down)) {
        uint dep = 0, lat = 0, lock = 0, group = 0;
        d->keymap.modifiers(&dep, &lat, &lock, &group);
        zwp_virtual_keyboard_v1_modifiers(d->keyboard, dep, lat, lock, group);
    }
    return d->flush();
}

bool WlrootsInputInjector::key(quint32 sym, bool down)
{
    QMutexLocker lock(&m_mutex);
    return keyLocked(sym, down);
}

bool WlrootsInputInjector::virtualKey(quint8 vk, bool down)
{
    const quint32 sym = virtualKeyToKeysym(vk);
    return sym && key(sym, down);
}

bool WlrootsInputInjector::typeCharacter(uint codePoint)
{
    if (codePoint == 0 || codePoint > 0x10FFFF)
        return false;
    const xkb_keysym_t sym = xkb_utf32_to_keysym(codePoint);
    if (sym == XKB_KEY_NoSymbol)
        return false;
    QMutexLocker lock(&m_mutex);
    return keyLocked(sym, true) && keyLocked(sym, false);
}

bool WlrootsInputInjector::injectTouch(const QVector<TouchContact> &contacts)
{
    return m_touchAsPointer.inject(*this, contacts);
}

} // namespace platform
