#pragma once
#include "platform/windowhandle.h"
#include "sender/capture/iscreengrabber.h"

#include <QImage>

#include <memory>
#include <vector>

namespace platform {
class CursorSource;
class WindowCapture;
} // namespace platform

// Captures one top-level window on its own, also where other windows cover
// it, and draws the pointer over it. The size is the window's at construction.
class desktop_pwcapture : public IScreenGrabber
{
public:
    explicit desktop_pwcapture(platform::WindowHandle target);
    ~desktop_pwcapture() override;

    unsigned char *grab() override;
    unsigned char *getBuffer() override;
    int getBufferSize() override;
    void setCaptureCursor(bool capture) override;
    FrameChange lastChange() const override { return FrameChange::everything(); }

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The window closed: grab() gives null from then on.
    bool windowGone() const { return m_gone; }
    // A copy of the last captured image, for thumbnails.
    QImage image() const;

private:
    void drawPointer();

    platform::WindowHandle m_target = 0;
    int m_width = 0;
    int m_height = 0;
    std::vector<unsigned char> m_buffer;
    bool m_captureCursor = true;
    bool m_gone = false;
    std::unique_ptr<platform::WindowCapture> m_capture;
    std::unique_ptr<platform::CursorSource> m_cursor;
};
