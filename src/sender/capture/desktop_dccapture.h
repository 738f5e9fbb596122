#pragma once
#include "platform/windowhandle.h"
#include "sender/capture/iscreengrabber.h"

#include <QPoint>
#include <QRect>

#include <memory>
#include <vector>

namespace platform {
class CursorSource;
class ScreenCapture;
class WindowCapture;
} // namespace platform

// Captures the desktop (or a window) by reading its pixels from the window
// system, and draws the pointer in with its image's top-left at the pointer
// position. The size is fixed at construction; a changed size is answered by
// the pipeline with a new object.
class desktop_dccapture : public IScreenGrabber
{
public:
    // The whole desktop when target is the desktop window (in extend-screen
    // mode with an extending virtual monitor: the screen after the primary
    // one), else that window.
    explicit desktop_dccapture(platform::WindowHandle target);
    // The desktop, from area only (one screen of it).
    desktop_dccapture(platform::WindowHandle target, const QRect &area);
    ~desktop_dccapture() override;

    unsigned char *grab() override;
    unsigned char *getBuffer() override;
    int getBufferSize() override;
    void setCaptureCursor(bool capture) override;
    FrameChange lastChange() const override { return FrameChange::everything(); }

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool usingShm() const;

private:
    void init(const QRect &area);
    void drawPointer();

    platform::WindowHandle m_target = 0;
    int m_width = 0;
    int m_height = 0;
    std::vector<unsigned char> m_buffer;
    bool m_captureCursor = true;
    bool m_isDesktop = false;
    QPoint m_origin;
    std::unique_ptr<platform::ScreenCapture> m_screen;
    std::unique_ptr<platform::WindowCapture> m_window;
    std::unique_ptr<platform::CursorSource> m_cursor;
};
