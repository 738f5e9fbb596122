/*
 * Joins a portal session to the PipeWire stream it grants: start() asks the portal, onStarted()
 * opens a stream with the node and descriptor it returned, and ready() follows. A process-wide
 * shared pointer, guarded by a mutex, lets capture code find the running cast's stream; its
 * holders keep the stream object alive even after stop() has withdrawn it.
 */
#include "platform/screencast/screencast.h"

#include "platform/screencast/activestream.h"
#include "platform/screencast/pipewirestream.h"
#include "platform/screencast/screencastlog.h"

#include <QMutex>

namespace platform {

namespace {
QMutex g_activeMutex;
std::shared_ptr<PipeWireStream> g_active;
} // namespace

std::shared_ptr<PipeWireStream> ScreenCast::activeStream()
{
    QMutexLocker lock(&g_activeMutex);
    return g_active;
}

void ScreenCast::setActiveStream(std::shared_ptr<PipeWireStream> stream)
{
    QMutexLocker lock(&g_activeMutex);
    g_active = std::move(stream);
}

ScreenCast::ScreenCast(QObject *parent, const QString &portalService)
    : QObject(parent), m_portal(new ScreenCastPortal(this, portalService))
{
    connect(m_portal, &ScreenCastPortal::started, this, &ScreenCast::onStarted);
    connect(m_portal, &ScreenCastPortal::cancelled, this, &ScreenCast::cancelled);
    connect(m_portal, &ScreenCastPortal::failed, this, &ScreenCast::failed);
    // The stream is told before ended() goes out. A session closed before ready() gives no
    // ended().
    connect(m_portal, &ScreenCastPortal::closed, this, [this] {
        if (m_stream)
            m_stream->markEnded();
        if (m_ready)
            emit ended();
    });
}

ScreenCast::~ScreenCast()
{
    stop();
}

uint ScreenCast::availableSourceTypes()
{
    return m_portal->availableSourceTypes();
}

void ScreenCast::start(Source source, const QString &restoreToken)
{
    m_source = source;
    m_portal->start(source, restoreToken);
}

QString ScreenCast::restoreToken() const
{
    return m_portal->restoreToken();
}

void ScreenCast::onStarted()
{
    auto stream = std::make_shared<PipeWireStream>();
    // An added monitor has the size its stream negotiates: until then the stream's
    // default, which the pipeline sizes its first encoder by.
    QSize size = m_portal->streamSize();
    if (m_source == Source::Virtual && size.isEmpty())
        size = PipeWireStream::defaultSize();
    // open() takes ownership of the descriptor, so it is taken out of the portal here. On failure
    // m_stream and m_ready stay unset.
    if (!stream->open(m_portal->takePipeWireFd(), m_portal->node(), size)) {
        m_portal->close();
        emit failed(QStringLiteral("PipeWire refused the screen-cast stream"));
        return;
    }
    m_stream = std::move(stream);
    m_ready = true;
    emit ready();
}

void ScreenCast::stop()
{
    {
        // Only this cast's own stream is withdrawn; one set by another cast stays. The lock ends
        // before close(), so readers never wait for the disconnect.
        QMutexLocker lock(&g_activeMutex);
        if (g_active && g_active == m_stream)
            g_active.reset();
    }
    if (m_stream)
        m_stream->close();
    m_portal->close();
}

bool activeStreamCursor(CursorImage *out)
{
    const std::shared_ptr<PipeWireStream> stream = ScreenCast::activeStream();
    return out && stream && stream->cursor(out);
}

QSize activeStreamSize()
{
    const std::shared_ptr<PipeWireStream> stream = ScreenCast::activeStream();
    return stream ? stream->size() : QSize();
}

} // namespace platform
