#include "sender/capture/desktop_portalcapture.h"

#include "platform/screencast/pipewirestream.h"
#include "sender/capture/cursorpainter.h"
#include "shell/logging/qslog.h"

desktop_portalcapture::desktop_portalcapture(std::shared_ptr<platform::PipeWireStream> stream)
    : m_stream(std::move(stream))
{
    if (m_stream) {
        m_size = m_stream->size();
        if (!m_size.isEmpty())
            m_buffer.assign(size_t(m_size.width()) * size_t(m_size.height()) * 4, 0);
    }
    QLOG_DEBUG() << "Capture portal stream" << m_size.width() << "x" << m_size.height();
}

desktop_portalcapture::~desktop_portalcapture() = default;

unsigned char *desktop_portalcapture::grab()
{
    if (!m_stream || m_stream->state() == platform::PipeWireStream::State::Ended) {
        if (!m_ended)
            QLOG_INFO() << "the portal's screen-cast stream has ended";
        m_ended = true;
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        m_handedOut = false;
        m_lastChange = FrameChange::everything();
        return nullptr;
    }
    const QSize before = m_size;
    QVector<QRect> changed;
    const bool fresh = m_stream->copyNewest(&m_buffer, &m_size, &m_serial, &changed);
    if (m_serial == 0) {
        // No frame yet: keep a black picture of the announced size.
        const QSize size = m_stream->size();
        if (!size.isEmpty() && size != m_size) {
            m_size = size;
            m_buffer.assign(size_t(size.width()) * size_t(size.height()) * 4, 0);
        }
        m_lastChange = FrameChange::everything();
        return nullptr;
    }
    FrameChange change = FrameChange::nothing();
    if (!m_handedOut || m_size != before)
        change = FrameChange::everything();
    else if (fresh)
        for (const QRect &r : changed)
            change.add(r);
    // A frame, new or repeated, is the clean copy: a pointer that moved, changed its
    // shape or went is gone from where it was drawn, and is drawn where it is now.
    const QRect cursorBefore = m_cursorRect;
    const unsigned long shapeBefore = m_cursorShape;
    drawCursor(fresh);
    if (m_cursorRect != cursorBefore || m_cursorShape != shapeBefore) {
        change.add(cursorBefore);
        change.add(m_cursorRect);
    }
    m_lastChange = change;
    m_handedOut = true;
    return m_buffer.data();
}

void desktop_portalcapture::drawCursor(bool fresh)
{
    // A desktop that sends the pointer as metadata leaves it out of the picture: it
    // is drawn in here, over a clean copy of the frame, since frames repeat.
    const bool draw = m_drawCursor && m_stream->hasCursorInfo();
    m_cursorRect = QRect();
    if (!draw) {
        if (!m_clean.empty() && !fresh)
            m_buffer = m_clean;
        m_clean.clear();
        return;
    }
    if (fresh || m_clean.size() != m_buffer.size())
        m_clean = m_buffer;
    else
        m_buffer = m_clean;
    platform::CursorImage cursor;
    if (m_stream->cursor(&cursor)) {
        const QPoint topLeft = cursor.position - cursor.hotSpot;
        CursorPainter::draw(m_buffer.data(), m_size.width(), m_size.height(), cursor.image, topLeft);
        m_cursorRect = QRect(topLeft, cursor.image.size()).intersected(QRect(QPoint(), m_size));
        m_cursorShape = cursor.serial;
    }
}

unsigned char *desktop_portalcapture::getBuffer()
{
    return m_buffer.empty() ? nullptr : m_buffer.data();
}

int desktop_portalcapture::getBufferSize()
{
    return int(m_buffer.size());
}

void desktop_portalcapture::setCaptureCursor(bool capture)
{
    m_drawCursor = capture;
}
