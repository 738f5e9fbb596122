/* A Wayland client for the capture tests: one full-screen xdg-shell window filled
 * with known colours from shared memory.
 *   wayland-paint RRGGBB [RRGGBB... PERIOD_MS]
 * With several colours it shows each in turn for PERIOD_MS, so a screen-cast
 * keeps getting new frames. It prints "painted WxH" once the first colour is up.
 * Every colour goes into a buffer the compositor has released: a compositor may read
 * an attached buffer whenever it draws (sway's software renderer draws straight from
 * the client's memory), so filling the one on screen would show half of one colour
 * over half of the other. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

/* Declared ahead because a slot points back to its app: a release event hands over only the slot,
   and painting a postponed colour from there needs the surface and size kept in the app. */
struct app;

/* One of the buffers the colours take turns in; busy from its attach until the
 * compositor releases it. */
struct slot {
    struct app *app;
    struct wl_buffer *buffer;
    /* Stays mapped as long as the buffer exists, because paint rewrites it for each new colour. */
    uint32_t *pixels;
    int busy;
};

/* One buffer can stay on screen while the other is filled. */
#define SLOTS 2

/* State shared by the callbacks and main's loop. A configure event makes the buffers and paints;
   after that main's timer asks for new colours, and a release event carries out a paint that found
   both buffers busy. */
struct app {
    struct wl_compositor *compositor;
    struct wl_shm *shm;
    struct xdg_wm_base *wm;
    struct wl_surface *surface;
    struct xdg_surface *xsurface;
    struct xdg_toplevel *toplevel;
    struct slot slots[SLOTS];
    /* Length of each slot's mapping, kept because munmap needs it when the buffers are replaced. */
    size_t bytes;
    int width, height;
    int waiting; /* a colour waits for a released buffer */
    int pending_width, pending_height;
    int configured;
    int announced;
    int closed;
};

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
}
static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {.global = on_global, .global_remove = on_global_remove};

static void on_ping(void *data, struct xdg_wm_base *wm, uint32_t serial)
{
    (void)data;
    xdg_wm_base_pong(wm, serial);
}
static const struct xdg_wm_base_listener wm_listener = {.ping = on_ping};

static void on_toplevel_configure(void *data, struct xdg_toplevel *t, int32_t w, int32_t h, struct wl_array *states)
{
    struct app *a = data;
    (void)t, (void)states;
    /* Zero leaves the choice to the client, so a 0x0 configure gives 1920x1080. The size takes
       effect in on_surface_configure. */
    a->pending_width = w > 0 ? w : 1920;
    a->pending_height = h > 0 ? h : 1080;
}
static void on_toplevel_close(void *data, struct xdg_toplevel *t)
{
    struct app *a = data;
    (void)t;
    a->closed = 1;
}
static const struct xdg_toplevel_listener toplevel_listener = {
    .configure = on_toplevel_configure,
    .close = on_toplevel_close,
};

static void paint(struct app *a, uint32_t rgb);
/* The colour that should be showing now. A postponed paint reads it when a buffer comes free, so
   if the colour has moved on twice in the meantime, the newest is shown and the one between is
   skipped. */
static uint32_t current_colour;

static void on_buffer_release(void *data, struct wl_buffer *buffer)
{
    struct slot *slot = data;
    (void)buffer;
    /* Cleared before the call to paint, which would otherwise still find no free slot. */
    slot->busy = 0;
    if (slot->app->waiting)
        paint(slot->app, current_colour);
}
static const struct wl_buffer_listener buffer_listener = {.release = on_buffer_release};

/* Frees whatever slots exist and passes over empty ones, so it also works before the first buffers
   are made. It unmaps with a->bytes, which must still hold the old size at this point. */
static void drop_buffers(struct app *a)
{
    for (int i = 0; i < SLOTS; ++i) {
        struct slot *slot = &a->slots[i];
        if (!slot->buffer)
            continue;
        wl_buffer_destroy(slot->buffer);
        munmap(slot->pixels, a->bytes);
        slot->buffer = NULL;
        slot->pixels = NULL;
        slot->busy = 0;
    }
}

static int make_buffers(struct app *a, int w, int h)
{
    /* Has to run before bytes is overwritten below, or the old mappings would be unmapped with the
       new length. */
    drop_buffers(a);
    const int stride = w * 4;
    a->bytes = (size_t)stride * (size_t)h;
    for (int i = 0; i < SLOTS; ++i) {
        struct slot *slot = &a->slots[i];
        int fd = memfd_create("wayland-paint", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, (off_t)a->bytes) != 0)
            return -1;
        void *pixels = mmap(NULL, a->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) {
            close(fd);
            return -1;
        }
        struct wl_shm_pool *pool = wl_shm_create_pool(a->shm, fd, (int32_t)a->bytes);
        slot->app = a;
        slot->pixels = pixels;
        slot->buffer = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_XRGB8888);
        /* The slot is the listener's data, so a release marks exactly the buffer it came from. */
        wl_buffer_add_listener(slot->buffer, &buffer_listener, slot);
        wl_shm_pool_destroy(pool);
        close(fd);
    }
    /* Recorded once all slots are made, so paint's pixel count matches the mappings. */
    a->width = w;
    a->height = h;
    return 0;
}

/* Shows rgb from a released buffer; with none released, once one is. */
static void paint(struct app *a, uint32_t rgb)
{
    struct slot *slot = NULL;
    for (int i = 0; i < SLOTS && !slot; ++i)
        if (a->slots[i].buffer && !a->slots[i].busy)
            slot = &a->slots[i];
    if (!slot) {
        /* Waiting makes sense only if buffers exist to be released. If the timer fires before the
           first configure there are none, and on_surface_configure will paint the current colour
           by itself. */
        a->waiting = a->slots[0].buffer != NULL;
        return;
    }
    a->waiting = 0;
    const size_t n = (size_t)a->width * (size_t)a->height;
    /* XRGB8888 ignores the top byte; 00ff00 is stored as 0xff00ff00. */
    for (size_t i = 0; i < n; ++i)
        slot->pixels[i] = 0xff000000u | rgb;
    wl_surface_attach(a->surface, slot->buffer, 0, 0);
    /* The whole window is damaged because every pixel was rewritten; the compositor may redraw
       only what is marked. */
    wl_surface_damage(a->surface, 0, 0, a->width, a->height);
    wl_surface_commit(a->surface);
    /* No release can slip in before this line, since events are dispatched only from main's calls. */
    slot->busy = 1;
}

static void on_surface_configure(void *data, struct xdg_surface *s, uint32_t serial)
{
    struct app *a = data;
    xdg_surface_ack_configure(s, serial);
    /* New buffers are made the first time and on a change of size. Otherwise the repaint takes a
       free slot or waits for one. */
    if (!a->slots[0].buffer || a->pending_width != a->width || a->pending_height != a->height) {
        if (make_buffers(a, a->pending_width, a->pending_height) != 0) {
            fprintf(stderr, "wayland-paint: no shared memory buffer\n");
            a->closed = 1;
            return;
        }
    }
    a->configured = 1;
    paint(a, current_colour);
}
static const struct xdg_surface_listener surface_listener = {.configure = on_surface_configure};

/* Uses the monotonic clock, so setting the system time does not disturb the colour period. 2 s and
   345678901 ns give 2345. */
static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: wayland-paint RRGGBB [RRGGBB... PERIOD_MS]\n");
        return 2;
    }
    /* With more than one argument the last is the period: "ff0000 00ff00 500" gives 2 colours and
       500 ms. Two arguments therefore mean one colour and a period that goes unused. */
    int ncolours = argc == 2 ? 1 : argc - 2;
    const int period = argc == 2 ? 0 : atoi(argv[argc - 1]);
    uint32_t colours[64];
    /* Colours beyond the array's 64 entries are ignored; the period was already read from the last
       argument. */
    if (ncolours > 64)
        ncolours = 64;
    for (int i = 0; i < ncolours; ++i)
        colours[i] = (uint32_t)strtoul(argv[1 + i], NULL, 16) & 0xffffffu;
    /* Set before any configure can arrive, since the first one paints this colour. */
    current_colour = colours[0];

    struct app a = {0};
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wayland-paint: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &a);
    wl_display_roundtrip(display);
    if (!a.compositor || !a.shm || !a.wm) {
        fprintf(stderr, "wayland-paint: the compositor lacks wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(a.wm, &wm_listener, &a);
    a.surface = wl_compositor_create_surface(a.compositor);
    a.xsurface = xdg_wm_base_get_xdg_surface(a.wm, a.surface);
    xdg_surface_add_listener(a.xsurface, &surface_listener, &a);
    a.toplevel = xdg_surface_get_toplevel(a.xsurface);
    xdg_toplevel_add_listener(a.toplevel, &toplevel_listener, &a);
    xdg_toplevel_set_title(a.toplevel, "wayland-paint");
    xdg_toplevel_set_fullscreen(a.toplevel, NULL);
    /* The empty commit asks for the first configure; a buffer may be attached only after that. */
    wl_surface_commit(a.surface);

    int index = 0;
    long long next = now_ms() + period;
    while (!a.closed) {
        if (a.configured && !a.announced) {
            /* Lets the compositor process the first colour's commit before it is reported, and the
               size is read afterwards in case a configure came in meanwhile. */
            wl_display_roundtrip(display);
            printf("painted %dx%d\n", a.width, a.height);
            fflush(stdout);
            a.announced = 1;
        }
        /* prepare_read fails while events are still queued, so they are dispatched until it
           succeeds. From then on each path must either read or cancel. */
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        /* Sends the queued requests before sleeping; the compositor cannot answer a commit that is
           still in the client's buffer. */
        wl_display_flush(display);
        int timeout = -1;
        /* A single colour sleeps until an event comes. Otherwise poll wakes at the deadline: with
           next at 5000 and the clock at 4880 it waits 120 ms, and at 5030 not at all. */
        if (period > 0 && ncolours > 1) {
            long long left = next - now_ms();
            timeout = left < 0 ? 0 : (int)left;
        }
        struct pollfd p = {wl_display_get_fd(display), POLLIN, 0};
        int r = poll(&p, 1, timeout);
        if (r > 0 && (p.revents & POLLIN)) {
            if (wl_display_read_events(display) < 0)
                break;
        } else {
            /* Nothing was read, after a timeout for instance, so the announced read is withdrawn.
               An interrupted poll just goes round again. */
            wl_display_cancel_read(display);
            if (r < 0 && errno != EINTR)
                break;
        }
        if (p.revents & (POLLERR | POLLHUP))
            break;
        if (wl_display_dispatch_pending(display) < 0)
            break;
        if (period > 0 && ncolours > 1 && now_ms() >= next) {
            index = (index + 1) % ncolours;
            current_colour = colours[index];
            paint(&a, current_colour);
            /* Advances from the deadline, not from the current time, so late wake-ups do not add
               up: a change due at 5000 but made at 5030 is followed by one due at 5500 with a 500
               ms period. */
            next += period;
        }
    }
    wl_display_disconnect(display);
    return 0;
}
