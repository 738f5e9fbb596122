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
    m_manager.reset(new DXGIManager);
    m_manager->SelectSource(m_mode);
    m_manager->setDrawPointer(m_captureCursor);
    m_pending = FrameChange::everything();
}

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
    m_buffer.assign(size_t(w) * size_t(h) * 4, 0);
    m_pending = FrameChange::everything();
    return 0;
}

unsigned char *desktop_dxgicapture::grab()
{
    DuplicationResult result = DuplicationResult::Failed;
    if (sizeBuffer() == 0) {
        QRect rect;
        result = m_manager->GetOutputRect(&rect);
        if (result == DuplicationResult::Ok) {
            // Destination is always the full capture rectangle, which the buffer was sized to.
            if (rect.size() != QSize(m_width, m_height))
                result = DuplicationResult::Failed;
            else
                result = m_manager->CopyOutputs(m_buffer.data(), QRect(QPoint(0, 0), rect.size()));
            m_pending.add(m_manager->takeChange());
        }
    }
    if (result == DuplicationResult::Ok) {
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
    return m_buffer.data();
}

unsigned char *desktop_dxgicapture::getBuffer()
{
    return m_buffer.empty() ? nullptr : m_buffer.data();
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
