/*
 * Copies the virtual monitor's images from the driver's shared memory into one tightly packed
 * buffer of 4 bytes a pixel. The geometry read at construction fixes the buffer's size, and a grab
 * compares it with the current one before waiting. Without a device, or after a size change, grab
 * returns the buffer as it was; a failed wait returns null.
 */
#include "sender/vmonitor/desktop_excapture.h"

#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"

#include <cstring>

desktop_excapture::desktop_excapture(MonitorDevice *device)
    : m_device(device)
{
    int left = 0, top = 0;
    getVirtualMonitorGeometry(m_width, m_height, left, top);
    if (m_width > 0 && m_height > 0)
        m_buffer = new unsigned char[size_t(m_width) * size_t(m_height) * 4]();
    QLOG_DEBUG() << QString::asprintf("desktop_excapture screen-real: x = %d y = %d w=%d h=%d ", left, top,
                                      m_width, m_height);
}

desktop_excapture::~desktop_excapture()
{
    // Ends a pending wait only; the device itself is not destroyed here.
    if (m_device)
        CancelWaitMonitorImage(m_device);
    delete[] m_buffer;
}

unsigned char *desktop_excapture::grab()
{
    if (!m_device)
        return m_buffer;
    int w = 0, h = 0, l = 0, t = 0;
    getVirtualMonitorGeometry(w, h, l, t);
    // Past this check both sizes are positive, so m_buffer is allocated.
    if (w != m_width || h != m_height || w <= 0 || h <= 0) {
        QLOG_DEBUG() << "ex capture resolution changed";
        return m_buffer;
    }
    MonitorImageInfo info{};
    const int r = WaitforMonitorImage(m_device, &info);
    if (r != MONITOR_OK) {
        QLOG_DEBUG() << "ex capture err: " << r << " " << info.width << "x" << info.height;
        return nullptr;
    }
    if (info.width != m_width || info.height != m_height) {
        QLOG_DEBUG() << "ex capture resolution changed";
        return nullptr;
    }
    const size_t row = size_t(m_width) * 4;
    if (info.stride == m_width * 4) {
        std::memcpy(m_buffer, info.pixels, row * size_t(m_height));
    } else {
        // A 1366-pixel row is 5464 bytes; at a stride of 5504 the 40 bytes of padding after it are
        // skipped.
        const size_t step = size_t(info.stride) & ~size_t(3);
        for (int y = 0; y < m_height; ++y)
            std::memcpy(m_buffer + row * size_t(y), info.pixels + step * size_t(y), row);
    }
    return m_buffer;
}
