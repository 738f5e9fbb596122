/* A Wayland client for the input tests: one full-screen xdg-shell window that
 * writes, one line each, the input it receives:
 *   ready WxH                 the window is up (printed once)
 *   pointer-enter X Y / motion X Y   surface positions, in whole pixels
 *   button CODE STATE         evdev code, 1 pressed, 0 released
 *   axis-discrete AXIS STEPS  wheel notches (positive: down)
 *   keyboard-enter
 *   key SYM STATE             the key's symbol name with the modifiers in force
 *   text UTF8                 what a pressed key types
 *   modifiers DEPRESSED       when the held modifiers change (names, "+"-joined, or "none")
 * The keymap is the one the compositor sends, as a toolkit reads it. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "xdg-shell-client-protocol.h"

/* Holds the state the Wayland callbacks share: each listener is registered with a pointer to the
   one instance in main. Registry events fill in the globals, configure events size and draw the
   window, and the seat's capability events create the pointer and keyboard whose handlers print
   the input lines. Handlers run from inside main's roundtrip and dispatch calls, on one thread, so
   the fields need no locking. */
struct app {
    struct wl_compositor *compositor;
    struct wl_shm *shm;
    struct xdg_wm_base *wm;
    struct wl_seat *seat;
    struct wl_pointer *pointer;
    struct wl_keyboard *keyboard;
    struct wl_surface *surface;
    struct xdg_surface *xsurface;
    struct xdg_toplevel *toplevel;
    struct wl_buffer *buffer;
    /* The toplevel configure writes only the pending pair; width and height change once a buffer
       of that size exists, so comparing the two pairs shows whether a new buffer is needed. */
    int width, height, pending_width, pending_height;
    /* configured is set after the first commit with a buffer, announced keeps the ready line to
       one, and closed ends main's loop, either because the window was closed or because no buffer
       could be made. */
    int configured, announced, closed;
    struct xkb_context *xkb;
    struct xkb_keymap *keymap;
    struct xkb_state *state;
    /* Depressed mask last reported. It starts at 0, so a first modifiers event with nothing held
       prints nothing. */
    xkb_mod_mask_t last_mods;
};

/* The attribute has the compiler check each call's arguments against its format string, which
   vprintf alone would not allow. */
static void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#include <stdarg.h>
static void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    /* Stdout is block buffered when it goes to a pipe or file, so without the flush a waiting
       reader would not see the line until much later. */
    fflush(stdout);
}

/* ---- pointer ---- */
static void p_enter(void *d, struct wl_pointer *p, uint32_t s, struct wl_surface *sf, wl_fixed_t x, wl_fixed_t y)
{
    (void)d, (void)p, (void)s, (void)sf;
    /* Wayland's fixed-point numbers count 1/256 of a pixel and the conversion drops the fraction:
       25792 is 100.75 and prints as 100. */
    say("pointer-enter %d %d", wl_fixed_to_int(x), wl_fixed_to_int(y));
}
/* The handlers with empty bodies are still needed: libwayland aborts the client when an event
   arrives for a listener entry that is NULL. */
static void p_leave(void *d, struct wl_pointer *p, uint32_t s, struct wl_surface *sf) { (void)d, (void)p, (void)s, (void)sf; }
static void p_motion(void *d, struct wl_pointer *p, uint32_t t, wl_fixed_t x, wl_fixed_t y)
{
    (void)d, (void)p, (void)t;
    say("motion %d %d", wl_fixed_to_int(x), wl_fixed_to_int(y));
}
static void p_button(void *d, struct wl_pointer *p, uint32_t s, uint32_t t, uint32_t b, uint32_t st)
{
    (void)d, (void)p, (void)s, (void)t;
    say("button %u %u", b, st);
}
/* The continuous scroll distance is dropped, so a wheel step is reported once, by p_axis_discrete,
   and not a second time in other units. */
static void p_axis(void *d, struct wl_pointer *p, uint32_t t, uint32_t a, wl_fixed_t v) { (void)d, (void)p, (void)t, (void)a, (void)v; }
static void p_frame(void *d, struct wl_pointer *p) { (void)d, (void)p; }
static void p_axis_source(void *d, struct wl_pointer *p, uint32_t s) { (void)d, (void)p, (void)s; }
static void p_axis_stop(void *d, struct wl_pointer *p, uint32_t t, uint32_t a) { (void)d, (void)p, (void)t, (void)a; }
static void p_axis_discrete(void *d, struct wl_pointer *p, uint32_t a, int32_t n)
{
    (void)d, (void)p;
    /* The count is signed and printed with its direction: one notch down on the vertical axis,
       number 0, gives "axis-discrete 0 1". */
    say("axis-discrete %u %d", a, n);
}
static const struct wl_pointer_listener pointer_listener = {
    .enter = p_enter, .leave = p_leave, .motion = p_motion, .button = p_button, .axis = p_axis,
    .frame = p_frame, .axis_source = p_axis_source, .axis_stop = p_axis_stop, .axis_discrete = p_axis_discrete,
};

/* ---- keyboard ---- */
static void k_keymap(void *d, struct wl_keyboard *k, uint32_t format, int32_t fd, uint32_t size)
{
    struct app *a = d;
    (void)k;
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        /* The descriptor belongs to the client once the event is delivered, so it is closed on
           this path too. */
        close(fd);
        return;
    }
    char *map = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
    /* A mapping outlives its descriptor, so closing here covers both the failed and the successful
       mmap. */
    close(fd);
    if (map == MAP_FAILED)
        return;
    struct xkb_keymap *keymap = xkb_keymap_new_from_string(a->xkb, map, XKB_KEYMAP_FORMAT_TEXT_V1, 0);
    /* The compiled keymap keeps no pointer into the text, so the mapping can go before the result
       is checked. */
    munmap(map, size);
    if (!keymap) {
        say("keymap-invalid");
        return;
    }
    /* The old pair is released only after the new text has compiled; a bad keymap leaves the
       earlier one in use. */
    if (a->state)
        xkb_state_unref(a->state);
    if (a->keymap)
        xkb_keymap_unref(a->keymap);
    a->keymap = keymap;
    a->state = xkb_state_new(keymap);
}
static void k_enter(void *d, struct wl_keyboard *k, uint32_t s, struct wl_surface *sf, struct wl_array *keys)
{
    (void)d, (void)k, (void)s, (void)sf, (void)keys;
    say("keyboard-enter");
}
static void k_leave(void *d, struct wl_keyboard *k, uint32_t s, struct wl_surface *sf) { (void)d, (void)k, (void)s, (void)sf; }
static void k_key(void *d, struct wl_keyboard *k, uint32_t s, uint32_t t, uint32_t key, uint32_t st)
{
    struct app *a = d;
    (void)k, (void)s, (void)t;
    if (!a->state)
        return;
    /* XKB keycodes are evdev codes plus 8. The A key is evdev 30, so it is looked up as 38. */
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(a->state, key + 8);
    char name[64];
    xkb_keysym_get_name(sym, name, sizeof name);
    say("key %s %u", name, st);
    if (st == WL_KEYBOARD_KEY_STATE_PRESSED) {
        char text[64];
        /* The call returns the length of the text, 0 for keys such as Shift that type nothing. The
           0x20 test drops control characters, for example Return's 0x0d, which would break the
           one-line format. The cast matters where char is signed: the first byte of a UTF-8 "é" is
           0xc3, which would compare as negative. */
        if (xkb_state_key_get_utf8(a->state, key + 8, text, sizeof text) > 0 && (unsigned char)text[0] >= 0x20)
            say("text %s", text);
    }
}
static void k_modifiers(void *d, struct wl_keyboard *k, uint32_t s, uint32_t dep, uint32_t lat, uint32_t lock, uint32_t group)
{
    struct app *a = d;
    (void)k, (void)s;
    if (!a->state)
        return;
    /* The state takes all the masks, latched and locked included, so that k_key resolves symbols
       correctly. This has to come before the early return below, since a change of Caps Lock or
       layout can leave dep as it was. The group goes in as the locked layout; the two zeros are
       the depressed and latched layouts. */
    xkb_state_update_mask(a->state, dep, lat, lock, 0, 0, group);
    if (dep == a->last_mods)
        return;
    a->last_mods = dep;
    char out[256] = "";
    /* Walks the mask from bit 0 up, so the same set of modifiers gives the same string whatever
       order they were pressed in. With Shift at index 0 and Control at index 2, dep 5 prints
       "Shift+Control". The bound of 32 keeps the shift within the width of the mask. */
    for (xkb_mod_index_t i = 0; i < xkb_keymap_num_mods(a->keymap) && i < 32; ++i) {
        if (!(dep & (1u << i)))
            continue;
        /* strncat's limit excludes the terminating NUL, hence the extra 1; names that do not fit
           are cut off and never overrun out. */
        if (out[0])
            strncat(out, "+", sizeof out - strlen(out) - 1);
        strncat(out, xkb_keymap_mod_get_name(a->keymap, i), sizeof out - strlen(out) - 1);
    }
    say("modifiers %s", out[0] ? out : "none");
}
static void k_repeat(void *d, struct wl_keyboard *k, int32_t r, int32_t dl) { (void)d, (void)k, (void)r, (void)dl; }
static const struct wl_keyboard_listener keyboard_listener = {
    .keymap = k_keymap, .enter = k_enter, .leave = k_leave, .key = k_key, .modifiers = k_modifiers,
    .repeat_info = k_repeat,
};

/* The seat has no devices until the client under test makes its virtual ones. */
static void seat_caps(void *d, struct wl_seat *seat, uint32_t caps)
{
    struct app *a = d;
    /* Capabilities are sent again whenever the seat's devices change. The null checks keep one
       object of each kind, as a second pointer or keyboard would print its events twice. */
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !a->pointer) {
        a->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(a->pointer, &pointer_listener, a);
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !a->keyboard) {
        a->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(a->keyboard, &keyboard_listener, a);
    }
}
static void seat_name(void *d, struct wl_seat *s, const char *n) { (void)d, (void)s, (void)n; }
static const struct wl_seat_listener seat_listener = {.capabilities = seat_caps, .name = seat_name};

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *iface, uint32_t version)
{
    struct app *a = data;
    (void)version;
    if (strcmp(iface, wl_compositor_interface.name) == 0)
        a->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(iface, wl_shm_interface.name) == 0)
        a->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(iface, xdg_wm_base_interface.name) == 0)
        a->wm = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (strcmp(iface, wl_seat_interface.name) == 0 && !a->seat) {
        a->seat = wl_registry_bind(registry, name, &wl_seat_interface, 5);
        wl_seat_add_listener(a->seat, &seat_listener, a);
    }
}
static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name) { (void)data, (void)registry, (void)name; }
static const struct wl_registry_listener registry_listener = {.global = on_global, .global_remove = on_global_remove};

static void on_ping(void *data, struct xdg_wm_base *wm, uint32_t serial)
{
    (void)data;
    /* A client that leaves pings unanswered may be treated as hung by the compositor. */
    xdg_wm_base_pong(wm, serial);
}
static const struct xdg_wm_base_listener wm_listener = {.ping = on_ping};

static void on_toplevel_configure(void *data, struct xdg_toplevel *t, int32_t w, int32_t h, struct wl_array *states)
{
    struct app *a = data;
    (void)t, (void)states;
    /* A size of 0 means the client may choose, so each dimension falls back on its own: 1280x0
       becomes 1280x1080. Nothing is drawn here, because the xdg_surface configure that ends the
       sequence applies the size. */
    a->pending_width = w > 0 ? w : 1920;
    a->pending_height = h > 0 ? h : 1080;
}
static void on_toplevel_close(void *data, struct xdg_toplevel *t)
{
    struct app *a = data;
    (void)t;
    a->closed = 1;
}
static const struct xdg_toplevel_listener toplevel_listener = {.configure = on_toplevel_configure, .close = on_toplevel_close};

/* Applies the pending size: acknowledges the configure, makes a buffer if there is none or the
   size changed, and commits it. A repeated configure of the same size reuses the buffer. */
static void on_surface_configure(void *data, struct xdg_surface *s, uint32_t serial)
{
    struct app *a = data;
    /* The acknowledgement has to precede the commit that answers this configure. */
    xdg_surface_ack_configure(s, serial);
    if (!a->buffer || a->pending_width != a->width || a->pending_height != a->height) {
        if (a->buffer)
            wl_buffer_destroy(a->buffer);
        /* Four bytes a pixel: 1920x1080 gives a stride of 7680 and 8294400 bytes. */
        const int stride = a->pending_width * 4;
        const size_t bytes = (size_t)stride * (size_t)a->pending_height;
        int fd = memfd_create("wayland-input-recorder", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, (off_t)bytes) != 0) {
            a->closed = 1;
            return;
        }
        uint32_t *px = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        /* A failed mapping costs only the colour: the file reads as zeros after ftruncate, and the
           buffer is still usable. */
        if (px != MAP_FAILED) {
            for (size_t i = 0; i < bytes / 4; ++i)
                px[i] = 0xff3070a0u;
            munmap(px, bytes);
        }
        struct wl_shm_pool *pool = wl_shm_create_pool(a->shm, fd, (int32_t)bytes);
        a->buffer = wl_shm_pool_create_buffer(pool, 0, a->pending_width, a->pending_height, stride,
                                              WL_SHM_FORMAT_XRGB8888);
        /* The buffer keeps the pool's memory alive on the compositor's side, so the pool and the
           descriptor can both go now. */
        wl_shm_pool_destroy(pool);
        close(fd);
        a->width = a->pending_width;
        a->height = a->pending_height;
    }
    wl_surface_attach(a->surface, a->buffer, 0, 0);
    wl_surface_damage(a->surface, 0, 0, a->width, a->height);
    wl_surface_commit(a->surface);
    a->configured = 1;
}
static const struct xdg_surface_listener surface_listener = {.configure = on_surface_configure};

int main(void)
{
    struct app a = {0};
    a.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct wl_display *display = wl_display_connect(NULL);
    /* A missing XKB context also ends here, since k_keymap needs one to compile with. */
    if (!display || !a.xkb) {
        fprintf(stderr, "wayland-input-recorder: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &a);
    /* The registry sends its globals before it answers the roundtrip, so the fields checked below
       are filled by then. */
    wl_display_roundtrip(display);
    if (!a.compositor || !a.shm || !a.wm || !a.seat) {
        fprintf(stderr, "wayland-input-recorder: the compositor lacks wl_shm, xdg_wm_base or a seat\n");
        return 1;
    }
    xdg_wm_base_add_listener(a.wm, &wm_listener, &a);
    a.surface = wl_compositor_create_surface(a.compositor);
    a.xsurface = xdg_wm_base_get_xdg_surface(a.wm, a.surface);
    xdg_surface_add_listener(a.xsurface, &surface_listener, &a);
    a.toplevel = xdg_surface_get_toplevel(a.xsurface);
    xdg_toplevel_add_listener(a.toplevel, &toplevel_listener, &a);
    xdg_toplevel_set_title(a.toplevel, "wayland-input-recorder");
    xdg_toplevel_set_fullscreen(a.toplevel, NULL);
    /* This commit carries no buffer on purpose: xdg-shell requires an empty first commit, and the
       compositor answers it with the configure that leads to the first drawing. */
    wl_surface_commit(a.surface);
    while (!a.closed) {
        if (a.configured && !a.announced) {
            /* Waits until the compositor has handled the commit with the buffer, so "ready" is not
               printed too early. The roundtrip can also run another configure, which is why the
               size is read after it. */
            wl_display_roundtrip(display);
            say("ready %dx%d", a.width, a.height);
            a.announced = 1;
        }
        /* Blocks until events arrive and runs their handlers; a negative result means the
           connection failed. */
        if (wl_display_dispatch(display) < 0)
            break;
    }
    wl_display_disconnect(display);
    return 0;
}
