/* Test scaffolding, never shipped: put in front of xdg-desktop-portal-wlr 0.7 with
 * LD_PRELOAD on a machine without a GPU. There the compositor offers screen copies
 * as shared memory only (no linux_dmabuf event), and the back-end fails every Start
 * waiting for a DMA-BUF format. This wraps the listener of each
 * zwlr_screencopy_frame_v1 so that right after the real buffer event the back-end's
 * linux_dmabuf handler also hears the same size in the matching DRM format; having
 * no DMA-BUF capable device it then offers PipeWire shared-memory buffers only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <wayland-client-core.h>

/* The event order of zwlr_screencopy_frame_v1 version 3. */
struct frame_listener {
    void (*buffer)(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height,
                   uint32_t stride);
    void (*flags)(void *data, struct wl_proxy *frame, uint32_t flags);
    void (*ready)(void *data, struct wl_proxy *frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec);
    void (*failed)(void *data, struct wl_proxy *frame);
    void (*damage)(void *data, struct wl_proxy *frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    void (*linux_dmabuf)(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height);
    void (*buffer_done)(void *data, struct wl_proxy *frame);
};

/* The back-end uses one listener for every frame. */
static const struct frame_listener *original;

static uint32_t drm_format(uint32_t shm)
{
    /* wl_shm's two original codes; every other wl_shm code is the DRM fourcc. */
    if (shm == 0)
        return 0x34325241; /* 'AR24' */
    if (shm == 1)
        return 0x34325258; /* 'XR24' */
    return shm;
}

static void on_buffer(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height,
                      uint32_t stride)
{
    if (original->buffer)
        original->buffer(data, frame, format, width, height, stride);
    if (original->linux_dmabuf)
        original->linux_dmabuf(data, frame, drm_format(format), width, height);
}
static void on_flags(void *data, struct wl_proxy *frame, uint32_t flags)
{
    if (original->flags)
        original->flags(data, frame, flags);
}
static void on_ready(void *data, struct wl_proxy *frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec)
{
    if (original->ready)
        original->ready(data, frame, sec_hi, sec_lo, nsec);
}
static void on_failed(void *data, struct wl_proxy *frame)
{
    if (original->failed)
        original->failed(data, frame);
}
static void on_damage(void *data, struct wl_proxy *frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    if (original->damage)
        original->damage(data, frame, x, y, w, h);
}
/* The compositor sends none without a GPU; should one come, the wrapped buffer event
 * has already told the back-end. */
static void on_linux_dmabuf(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height)
{
    (void)data, (void)frame, (void)format, (void)width, (void)height;
}
static void on_buffer_done(void *data, struct wl_proxy *frame)
{
    if (original->buffer_done)
        original->buffer_done(data, frame);
}

static const struct frame_listener wrapped = {
    on_buffer, on_flags, on_ready, on_failed, on_damage, on_linux_dmabuf, on_buffer_done,
};

int wl_proxy_add_listener(struct wl_proxy *proxy, void (**implementation)(void), void *data)
{
    static int (*real)(struct wl_proxy *, void (**)(void), void *);
    if (!real)
        *(void **)&real = dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    const char *cls = wl_proxy_get_class(proxy);
    if (cls && strcmp(cls, "zwlr_screencopy_frame_v1") == 0) {
        original = (const struct frame_listener *)implementation;
        return real(proxy, (void (**)(void))&wrapped, data);
    }
    return real(proxy, implementation, data);
}
