/*
 * Turns the result codes of a DXGIManager into what grab() returns. grab() settles the size, then
 * either holds the manager's own surface or has the outputs composed into m_buffer; m_picture
 * points at whichever is in use. Changes gather in m_pending and move to m_lastChange in
 * handOut(), so a capture that ends without it passes its changes on to the next picture.
 */
#include "sender/capture/desktop_dxgicapture.h"

#include "sender/capture/dxgimanager.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"

using platform::DuplicationResult;

desktop_dxgicapture::desktop_dxgicapture(platform::WindowHandle target)
    : desktop_dxgicapture(target, getExtendScreenEnable() && !isVirtualMonitorOnPrimary() ? 2 : 1)
{
}

desktop_dxgicapture::desktop_dxgicapture(platform::WindowHandle, int mode)
{
    if (mode == 2) {
        m_mode = 2;
        QLOG_DEBUG() << "Capture extend screen";
    } else {
        m_mode = 1;
        QLOG_DEBUG() << "Capture major screen";
    }
    m_manager.reset(new DXGIManager);
    m_manager->SelectSource(m_mode);
}

desktop_dxgicapture::~desktop_dxgicapture() = default;

void desktop_dxgicapture::replaceManager()
{
    // A held picture goes with its device: the buffer keeps the last one.
    if (m_picture && m_picture != m_buffer.data()) {
        std::vector<unsigned char> last(m_picture, m_picture + getBufferSize());
        m_buffer.swap(last);
        m_picture = m_buffer.data();
    }
    // A new manager knows neither the source nor the pointer setting, so both are applied again,
    // and the next picture counts as wholly changed.
    m_manager.reset(new DXGIManager);
    m_manager->SelectSource(m_mode);
    m_manager->setDrawPointer(m_captureCursor);
    m_pending = FrameChange::everything();
}

// Returns 0 when m_width and m_height match the output, -1 for an empty output, else the manager's
// result code. No memory is allocated here, since a held surface needs none of ours.
int desktop_dxgicapture::sizeBuffer()
{
    QRect rect;
    const DuplicationResult result = m_manager->GetOutputRect(&rect);
    if (result != DuplicationResult::Ok) {
        QLOG_DEBUG() << int(result) << "GetOutputRect...failed ";
        return int(result);
    }
    const int w = rect.width();
    const int h = rect.height();
    if (w <= 0 || h <= 0)
        return -1;
    if (w == m_width && h == m_height)
        return 0;
    m_width = w;
    m_height = h;
    QLOG_DEBUG() << "Capture " << w << " x " << h;
    // The picture of another size is no picture of this one.
    std::vector<unsigned char>().swap(m_buffer);
    m_picture = nullptr;
    m_pending = FrameChange::everything();
    return 0;
}

unsigned char *desktop_dxgicapture::grab()
{
    DuplicationResult result = DuplicationResult::Failed;
    if (sizeBuffer() == 0) {
        QRect rect;
        result = m_manager->GetOutputRect(&rect);
        // The rectangle is asked for a second time, so a size that changed since sizeBuffer()
        // counts as a failure instead of overrunning a buffer of the old size.
        if (result == DuplicationResult::Ok && rect.size() != QSize(m_width, m_height)) {
            result = DuplicationResult::Failed;
        } else if (result == DuplicationResult::Ok && m_manager->CanHoldOutput()) {
            // The output's own surface is the picture: no copy of the desktop of our own.
            unsigned char *held = nullptr;
            result = m_manager->HoldOutput(&held);
            if (held) {
                m_picture = held;
                std::vector<unsigned char>().swap(m_buffer);
            }
            m_pending.add(m_manager->takeChange());
        } else if (result == DuplicationResult::Ok) {
            // Destination is always the full capture rectangle, which the buffer is sized to.
            const size_t bytes = size_t(m_width) * size_t(m_height) * 4;
            // On a switch from holding to copying, the held picture is carried over, so a time-out
            // in the copy still has the last image to repeat.
            if (m_buffer.size() != bytes) {
                if (m_picture && m_picture != m_buffer.data())
                    m_buffer.assign(m_picture, m_picture + bytes);
                else
                    m_buffer.assign(bytes, 0);
            }
            m_picture = m_buffer.data();
            result = m_manager->CopyOutputs(m_buffer.data(), QRect(QPoint(0, 0), rect.size()));
            m_pending.add(m_manager->takeChange());
        }
    }
    if (result == DuplicationResult::Ok) {
        // The first successful capture is not handed out; its changes wait in m_pending for the
        // next picture.
        if (m_firstFrame) {
            m_firstFrame = false;
            return nullptr;
        }
        return handOut();
    }
    if (result == DuplicationResult::WaitTimeout || result == DuplicationResult::AccessDenied)
        return handOut();
    replaceManager();
    return nullptr;
}

unsigned char *desktop_dxgicapture::handOut()
{
    m_lastChange = m_pending;
    m_pending = FrameChange::nothing();
    return m_picture;
}

unsigned char *desktop_dxgicapture::getBuffer()
{
    return m_picture;
}

int desktop_dxgicapture::getBufferSize()
{
    return m_width * m_height * 4;
}

void desktop_dxgicapture::setCaptureCursor(bool capture)
{
    m_captureCursor = capture;
    m_manager->setDrawPointer(capture);
}
