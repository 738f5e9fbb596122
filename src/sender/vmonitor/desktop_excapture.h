#pragma once
#include "sender/capture/iscreengrabber.h"
#include "sender/vmonitor/monitordriver.h"

// Capture of the virtual monitor: each grab waits for the driver's next image and
// copies it into a packed buffer of the size fixed at construction.
class desktop_excapture : public IScreenGrabber
{
public:
    explicit desktop_excapture(MonitorDevice *device);
    ~desktop_excapture() override;

    unsigned char *grab() override;
    unsigned char *getBuffer() override { return m_buffer; }
    int getBufferSize() override { return m_buffer ? m_width * m_height * 4 : 0; }
    void setCaptureCursor(bool capture) override { m_captureCursor = capture; }
    FrameChange lastChange() const override { return FrameChange::everything(); }

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    MonitorDevice *m_device;
    unsigned char *m_buffer = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_captureCursor = false;
};
