/*
 * Fills one packed 32-bit buffer, sized in the constructor, from either a screen reader or a
 * window reader, as m_isDesktop says. grab() reads new pixels into it first and, for the desktop,
 * blends the pointer in afterwards. m_origin ties these steps together: it is the captured area's
 * corner on the desktop, which the pointer's position is counted from.
 */
#include "sender/capture/desktop_dccapture.h"

#include "platform/capture/cursorsource.h"
#include "platform/capture/screencapture.h"
#include "platform/capture/windowcapture.h"
#include "platform/window/windowcatalog.h"
#include "sender/capture/cursorpainter.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
// In extend-screen mode with the virtual monitor extending the desktop, the
// desktop target means the screen after the primary one; empty otherwise.
QRect extendedScreenArea()
{
    if (!getExtendScreenEnable() || isVirtualMonitorOnPrimary())
        return QRect();
    const QList<QScreen *> screens = QGuiApplication::screens();
    // With fewer than two screens the empty rectangle sends the constructor back to the whole
    // desktop.
    if (screens.size() < 2)
        return QRect();
    return screens.at(1)->geometry();
}
} // namespace

// Makes one of two sets: m_screen and m_cursor for the desktop, or m_window. grab() relies on
// m_isDesktop to pick the pointer that is set.
desktop_dccapture::desktop_dccapture(platform::WindowHandle target) : m_target(target)
{
    m_isDesktop = (target == platform::windowCatalog()->desktopWindow());
    if (m_isDesktop) {
        const QRect extended = extendedScreenArea();
        init(extended.isEmpty() ? QRect(QPoint(0, 0), platform::ScreenCapture::desktopSize())
                                : extended);
    } else {
        m_window.reset(new platform::WindowCapture(target, platform::WindowCapture::Mode::Onscreen));
        const QSize size = m_window->size();
        m_width = size.width();
        m_height = size.height();
        m_buffer.assign(size_t(m_width) * size_t(m_height) * 4, 0);
    }
}

desktop_dccapture::desktop_dccapture(platform::WindowHandle target, const QRect &area)
    : m_target(target)
{
    m_isDesktop = true;
    init(area);
}

void desktop_dccapture::init(const QRect &area)
{
    m_origin = area.topLeft();
    // An empty or inverted area becomes size 0, hence an empty buffer, and grab() then returns
    // null before it reads the screen.
    m_width = std::max(area.width(), 0);
    m_height = std::max(area.height(), 0);
    m_buffer.assign(size_t(m_width) * size_t(m_height) * 4, 0);
    m_screen.reset(new platform::ScreenCapture(QRect(m_origin, QSize(m_width, m_height))));
    m_cursor.reset(new platform::CursorSource);
}

desktop_dccapture::~desktop_dccapture()
{
    QLOG_DEBUG() << "desktop_dccapture::~desktop_dccapture";
}

bool desktop_dccapture::usingShm() const
{
    return m_screen && m_screen->usingShm();
}

unsigned char *desktop_dccapture::grab()
{
    if (m_buffer.empty())
        return nullptr;
    const long long bytes = (long long)m_buffer.size();
    if (m_isDesktop) {
        if (!m_screen->capture(m_buffer.data(), bytes)) {
            QLOG_DEBUG() << "GetDIBits failed...";
            return nullptr;
        }
        if (m_captureCursor)
            drawPointer();
        return m_buffer.data();
    }
    // Another window: its pixels as the screen shows them, no pointer.
    if (m_window->capture(platform::WindowCapture::Mode::Onscreen, m_buffer.data(), bytes)
        != platform::WindowCapture::Result::Ok) {
        QLOG_DEBUG() << "GetDIBits failed...";
        return nullptr;
    }
    return m_buffer.data();
}

void desktop_dccapture::drawPointer()
{
    platform::CursorImage cursor;
    if (!m_cursor || !m_cursor->current(&cursor))
        return;
    // The pointer comes in desktop coordinates: at (2000, 100), with the area starting at (1920,
    // 0), it lands at (80, 100) in the buffer.
    const QPoint at = cursor.position - m_origin;
    // The image's top-left goes where the pointer is: the hot spot is not subtracted.
    // A pointer left of or above the captured area is not drawn at all.
    if (at.x() < 0 || at.y() < 0)
        return;
    CursorPainter::draw(m_buffer.data(), m_width, m_height, cursor.image, at);
}

unsigned char *desktop_dccapture::getBuffer()
{
    return m_buffer.empty() ? nullptr : m_buffer.data();
}

int desktop_dccapture::getBufferSize()
{
    return int(m_buffer.size());
}

void desktop_dccapture::setCaptureCursor(bool capture)
{
    m_captureCursor = capture;
}
