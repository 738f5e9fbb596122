#pragma once
#include "sender/capture/iscreengrabber.h"

#include <QRect>
#include <QSize>

#include <memory>
#include <vector>

namespace platform {
class PipeWireStream;
}

// The screen (or the one window) of a Wayland desktop: the frames of the cast's
// portal stream. The desktop sends a frame only when the picture changes, so grab()
// repeats the last one through the gaps. The stream belongs to the cast; this
// back-end only reads it, so rebuilding it never asks the user again.
class desktop_portalcapture : public IScreenGrabber
{
public:
    explicit desktop_portalcapture(std::shared_ptr<platform::PipeWireStream> stream);
    ~desktop_portalcapture() override;

    // The newest frame, else the last one again; null before the first frame (the
    // buffer, black, keeps the stream's size) and once the stream has ended (then
    // the buffer is gone: the back-end has failed).
    unsigned char *grab() override;
    unsigned char *getBuffer() override;
    int getBufferSize() override;
    // The pointer in the picture: the desktop draws it in itself, or it comes as the
    // stream's metadata and is drawn in here.
    void setCaptureCursor(bool capture) override;
    // What changed since the picture grab() handed out before: the stream's changed
    // areas (the whole picture where it cannot tell) and where the pointer drawn in
    // here was and is.
    FrameChange lastChange() const override { return m_lastChange; }

    bool streamEnded() const { return m_ended; }

private:
    std::shared_ptr<platform::PipeWireStream> m_stream;
    std::vector<unsigned char> m_buffer;
    QSize m_size;
    quint64 m_serial = 0;
    bool m_ended = false;
    bool m_drawCursor = true;
    std::vector<unsigned char> m_clean; // the frame without the pointer drawn in
    QRect m_cursorRect;                 // where the pointer is drawn in the buffer
    unsigned long m_cursorShape = 0;    // the serial of its shape
    bool m_handedOut = false;           // a picture went out since the buffer was made
    FrameChange m_lastChange;

    void drawCursor(bool fresh);
};
