#pragma once
#include "platform/windowhandle.h"
#include "sender/capture/iscreengrabber.h"

#include <memory>
#include <vector>

class DXGIManager;

// Whole-desktop capture through desktop duplication: the primary screen, or
// in extend-screen mode the extended screen. A wait time-out or a desktop that
// cannot be read just now repeats the last image; any other failure builds a
// new manager.
class desktop_dxgicapture : public IScreenGrabber
{
public:
    // The target is not used: this back-end always captures the desktop. The
    // extended screen is captured in extend-screen mode while the virtual
    // monitor extends (does not duplicate) the primary screen, else the primary.
    explicit desktop_dxgicapture(platform::WindowHandle target);
    // mode: 1 the primary screen, 2 the extended screen.
    desktop_dxgicapture(platform::WindowHandle target, int mode);
    ~desktop_dxgicapture() override;

    unsigned char *grab() override;
    unsigned char *getBuffer() override;
    int getBufferSize() override;
    void setCaptureCursor(bool capture) override;
    FrameChange lastChange() const override { return m_lastChange; }

    int mode() const { return m_mode; }
    const DXGIManager *manager() const { return m_manager.get(); }

private:
    int sizeBuffer();
    void replaceManager();
    unsigned char *handOut();

    std::unique_ptr<DXGIManager> m_manager;
    // The picture: the duplication's own surface where the manager can hold it (no copy
    // of our own), else m_buffer, which the outputs are composed into.
    unsigned char *m_picture = nullptr;
    std::vector<unsigned char> m_buffer;
    int m_mode = 1;
    int m_width = 0;
    int m_height = 0;
    bool m_firstFrame = true;
    bool m_captureCursor = true;
    FrameChange m_pending = FrameChange::everything(); // since the buffer was last handed out
    FrameChange m_lastChange;
};
