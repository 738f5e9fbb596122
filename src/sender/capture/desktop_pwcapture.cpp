/*
 * Captures one window into a packed buffer sized in the constructor, trying an offscreen read
 * first and the on-screen pixels when that is unavailable or fails. m_gone is a latch: once a read
 * reports the window gone, grab() returns null without asking again. The pointer is blended in
 * last, after the pixels are read.
 */
#include "sender/capture/desktop_pwcapture.h"

#include "platform/capture/cursorsource.h"
#include "platform/capture/windowcapture.h"
#include "platform/window/windowcatalog.h"
#include "sender/capture/cursorpainter.h"
#include "shell/logging/qslog.h"

using platform::WindowCapture;

desktop_pwcapture::desktop_pwcapture(platform::WindowHandle target) : m_target(target)
{
    m_capture.reset(new WindowCapture(target, WindowCapture::Mode::Offscreen));
    const QSize size = m_capture->size();
    m_width = size.width();
    m_height = size.height();
    QLOG_DEBUG() << "app capture: " << quint64(target) << " " << m_width << "*" << m_height;
    m_buffer.assign(size_t(m_width) * size_t(m_height) * 4, 0);
    m_cursor.reset(new platform::CursorSource);
}

desktop_pwcapture::~desktop_pwcapture() = default;

unsigned char *desktop_pwcapture::grab()
{
    if (m_buffer.empty() || m_gone)
        return nullptr;
    const long long bytes = (long long)m_buffer.size();
    // Starting from Failed lets one test below cover both a missing offscreen mode and a failed
    // one, while WindowGone skips the second attempt.
    WindowCapture::Result result = WindowCapture::Result::Failed;
    if (m_capture->offscreenAvailable()) {
        result = m_capture->capture(WindowCapture::Mode::Offscreen, m_buffer.data(), bytes);
        if (result == WindowCapture::Result::Failed) {
            QLOG_DEBUG() << "PrintWindow(win10) failed...";
        }
    }
    if (result == WindowCapture::Result::Failed) {
        // What the screen shows of the window: covered parts come out covered.
        result = m_capture->capture(WindowCapture::Mode::Onscreen, m_buffer.data(), bytes);
        if (result == WindowCapture::Result::Failed) {
            QLOG_DEBUG() << "PrintWindow(win7) failed";
            return nullptr;
        }
    }
    if (result == WindowCapture::Result::WindowGone) {
        QLOG_DEBUG() << "window closed";
        m_gone = true;
        return nullptr;
    }
    if (m_captureCursor)
        drawPointer();
    return m_buffer.data();
}

void desktop_pwcapture::drawPointer()
{
    platform::CursorImage cursor;
    if (!m_cursor || !m_cursor->current(&cursor))
        return;
    // A pointer at negative desktop coordinates is not drawn, even over the window;
    // elsewhere outside the window it is clipped away.
    if (cursor.position.x() < 0 || cursor.position.y() < 0)
        return;
    // The window may move between pictures, so its place is asked for anew; if the rectangle stays
    // null, this picture goes out without a pointer.
    QRect window;
    platform::windowCatalog()->geometry(m_target, &window, platform::kWindowQueryMs);
    if (window.isNull())
        return;
    // A pointer at (500, 300) over a window at (450, 280) is drawn at (50, 20).
    CursorPainter::draw(m_buffer.data(), m_width, m_height, cursor.image,
                        cursor.position - window.topLeft());
}

unsigned char *desktop_pwcapture::getBuffer()
{
    return m_buffer.empty() ? nullptr : m_buffer.data();
}

int desktop_pwcapture::getBufferSize()
{
    return int(m_buffer.size());
}

void desktop_pwcapture::setCaptureCursor(bool capture)
{
    m_captureCursor = capture;
}

QImage desktop_pwcapture::image() const
{
    if (m_buffer.empty())
        return QImage();
    // The inner QImage only borrows m_buffer, which the next grab() overwrites; copy() gives the
    // caller pixels of its own.
    return QImage(m_buffer.data(), m_width, m_height, m_width * 4, QImage::Format_RGB32).copy();
}
