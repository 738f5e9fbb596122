/*
 * Serves the virtual display from a consented screen-cast stream, copying its frames into a shared
 * block that the client maps. offer() stores the stream and its session's closer, a handle's
 * plug-in turns that stream into a listed display device, and each wait copies the newest frame
 * and fills the 44-byte record. Handles keep only their own wait state; the rest lives in one
 * driver object under m_mutex. Plugging out drops the stream, so another plug-in needs another
 * offer.
 */
#include "platform/vdisplay/portalmonitordriver.h"

#include "platform/desktopcapabilities.h"
#include "platform/display/displaydevices.h"
#include "platform/screencast/pipewirestream.h"
#include "platform/screencast/screencastlog.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace platform {

namespace {
const QString kPortalDisplaySourceId = QStringLiteral("portal-virtual-monitor");
// How often a wait looks for the stream's next frame.
constexpr std::chrono::milliseconds kPortalFramePoll(5);

bool portalStreamLive(const std::shared_ptr<PipeWireStream> &stream)
{
    return stream && stream->state() != PipeWireStream::State::Ended;
}
} // namespace

// One open handle on the portal's virtual monitor.
class PortalMonitorChannel : public MonitorChannel
{
public:
    explicit PortalMonitorChannel(PortalMonitorDriver *driver) : m_driver(driver) {}
    ~PortalMonitorChannel() override { m_driver->closed(this); }

    // Any handle may plug out, not just the one that plugged in. An acknowledgement has no effect,
    // as the wait records here never carry kWaitMustAcknowledge.
    MonitorRequestResult request(quint32 code, void *output, int outputSize) override
    {
        switch (code) {
        case kMonitorPlugIn: return m_driver->plugIn(this);
        case kMonitorPlugOut: m_driver->unplug(); return MonitorRequestResult::Ok;
        case kMonitorAckImage: return MonitorRequestResult::Ok;
        case kMonitorWaitImage:
            if (!output || outputSize < kMonitorWaitRecordSize)
                return MonitorRequestResult::Failed;
            return m_driver->waitImage(this, static_cast<quint32 *>(output));
        default: return MonitorRequestResult::Failed;
        }
    }
    void cancel() override { m_driver->cancel(this); }

    // Guarded by the driver's mutex.
    bool waiting = false;
    bool cancelPending = false;
    quint64 serial = 0;
    // Generation of the block last reported to this handle. It starts at 0 while the first block
    // is number 1, so a handle's first image carries kWaitMemoryRecreated.
    quint64 mappedGeneration = 0;

private:
    PortalMonitorDriver *m_driver;
};

PortalMonitorDriver *PortalMonitorDriver::instance()
{
    static PortalMonitorDriver driver;
    return &driver;
}

ExtendedScreenStream extendedScreenStream()
{
    return PortalMonitorDriver::instance()->pluggedStream();
}

// Replacing a plugged-in stream takes its monitor away first, and the new stream then waits for a
// plug-in of its own.
void PortalMonitorDriver::offer(std::shared_ptr<PipeWireStream> stream, const QString &session,
                                std::function<void()> closeSession)
{
    std::function<void()> closeEarlier;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (stream == m_offered)
            return;
        // A consent nobody plugged in is replaced: its session is no longer wanted.
        if (!m_plugged)
            closeEarlier = std::move(m_closeSession);
        else
            closeEarlier = plugOutLocked();
        m_offered = std::move(stream);
        m_offeredSession = session;
        m_closeSession = std::move(closeSession);
        m_changed.notify_all();
    }
    // Called with the mutex free: a closer that comes back into withdraw() or holds() would lock
    // it a second time on the same thread.
    if (closeEarlier)
        closeEarlier();
}

void PortalMonitorDriver::withdraw(const std::shared_ptr<PipeWireStream> &stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!stream || stream != m_offered)
        return;
    // Without a closer, a later plug-out cannot close the session again. A plugged-in monitor
    // keeps its ended stream until the plug-out, and counts as gone meanwhile wherever
    // portalStreamLive() is asked.
    m_closeSession = nullptr;
    if (!m_plugged) {
        m_offered.reset();
        m_offeredSession.clear();
    }
    m_changed.notify_all();
}

bool PortalMonitorDriver::isInstalled() const
{
    // The portal's list of source types, as the desktop's capabilities carry it.
    return desktopCapabilities().extendedScreen;
}

MonitorChannel *PortalMonitorDriver::open()
{
    if (!isInstalled())
        return nullptr;
    return new PortalMonitorChannel(this);
}

bool PortalMonitorDriver::isPlugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged;
}

bool PortalMonitorDriver::holds(const std::shared_ptr<PipeWireStream> &stream) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return stream && stream == m_offered;
}

ExtendedScreenStream PortalMonitorDriver::pluggedStream() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ExtendedScreenStream out;
    if (!m_plugged || !portalStreamLive(m_offered))
        return out;
    out.node = m_offered->node();
    out.size = m_offered->size();
    out.session = m_offeredSession;
    return out;
}

MonitorRequestResult PortalMonitorDriver::plugIn(PortalMonitorChannel *channel)
{
    // Found before locking, since the display source registered below takes m_mutex itself and
    // listing the displays may run it.
    const QPoint place = placeBesideScreens();
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second plug-in succeeds but leaves m_owner alone, so closing that second handle does not
    // remove the monitor.
    if (m_plugged)
        return MonitorRequestResult::Ok;
    if (!portalStreamLive(m_offered)) {
        // The consent is asked before the cast; without it there is nothing to plug in.
        qCWarning(lcPlatformScreenCast) << "no consented virtual monitor of the desktop portal to plug in";
        return MonitorRequestResult::Failed;
    }
    m_plugged = true;
    m_owner = channel;
    m_position = place;
    qCInfo(lcPlatformScreenCast) << "the portal's virtual monitor is plugged in: node" << m_offered->node()
                                 << m_offered->size();
    // The size is read at each listing, so a renegotiated stream shows up without registering
    // again, while the position stays where plug-in put it.
    setExtraDisplaySource(kPortalDisplaySourceId, [this] {
        QList<DisplayDevice> out;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The desktop takes the monitor away with its session.
        if (!m_plugged || !portalStreamLive(m_offered))
            return out;
        out.append(virtualMonitorDisplay(m_offered->size(), m_position));
        return out;
    });
    return MonitorRequestResult::Ok;
}

// Needs m_mutex held. Views a client mapped earlier live on through their shared pointers. The
// closer is empty when nothing was plugged in or the session was withdrawn, so callers test it.
std::function<void()> PortalMonitorDriver::plugOutLocked()
{
    if (!m_plugged)
        return nullptr;
    m_plugged = false;
    m_owner = nullptr;
    m_memory.reset();
    m_memorySize = QSize();
    removeExtraDisplaySource(kPortalDisplaySourceId);
    // The consent was for this one monitor.
    m_offered.reset();
    m_offeredSession.clear();
    m_changed.notify_all();
    qCInfo(lcPlatformScreenCast) << "the portal's virtual monitor is plugged out: its session closes";
    return std::move(m_closeSession);
}

void PortalMonitorDriver::unplug()
{
    std::function<void()> close;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        close = plugOutLocked();
    }
    if (close)
        close();
}

void PortalMonitorDriver::closed(PortalMonitorChannel *channel)
{
    std::function<void()> close;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Closing the handle that added the monitor takes it away again.
        if (m_owner == channel)
            close = plugOutLocked();
    }
    if (close)
        close();
}

// A cancel counts only while the handle is inside waitImage(), which clears the flag on entry and
// again on exit, so none carries over to a later wait.
void PortalMonitorDriver::cancel(PortalMonitorChannel *channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!channel->waiting)
        return;
    channel->cancelPending = true;
    m_changed.notify_all();
}

bool PortalMonitorDriver::setResolution(const QSize &size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    std::shared_ptr<PipeWireStream> stream;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_plugged || !portalStreamLive(m_offered))
            return false;
        // The copy keeps the stream alive if a plug-out drops m_offered before the request is
        // made.
        stream = m_offered;
    }
    // The monitor's size is what its stream negotiates.
    return stream->requestSize(size);
}

QSharedPointer<MonitorSharedMemory> PortalMonitorDriver::mapSharedMemory() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged ? m_memory : QSharedPointer<MonitorSharedMemory>();
}

// A cancel is looked at first, then a lost monitor or stream, then a new frame. The mutex stays
// held from a successful copy to the return, so no plug-out can slip in between frame and record.
MonitorRequestResult PortalMonitorDriver::waitImage(PortalMonitorChannel *channel, quint32 *record)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    channel->waiting = true;
    channel->cancelPending = false;
    std::vector<unsigned char> frame;
    QSize size;
    MonitorRequestResult result = MonitorRequestResult::Ok;
    for (;;) {
        if (channel->cancelPending) {
            result = MonitorRequestResult::Aborted;
            break;
        }
        if (!m_plugged || !portalStreamLive(m_offered)) {
            result = MonitorRequestResult::Failed;
            break;
        }
        if (m_offered->copyNewest(&frame, &size, &channel->serial))
            break;
        // Nothing in the driver signals a new frame, so the 5 ms timeout is what finds one. The
        // wait releases the mutex, and the notifications let a cancel or plug-out end it sooner.
        m_changed.wait_for(lock, kPortalFramePoll);
    }
    channel->waiting = false;
    channel->cancelPending = false;
    if (result != MonitorRequestResult::Ok)
        return result;
    if (!m_memory || size != m_memorySize) {
        // A new block for a new size: views of the old one stay valid until dropped.
        m_memory.reset(new MonitorSharedMemory);
        m_memory->bytes = QByteArray(int(frame.size()), '\0');
        m_memorySize = size;
        // Counts on across plug-outs, so a handle that stayed open also sees the block of a new
        // plug-in as recreated.
        ++m_generation;
    }
    std::memcpy(m_memory->bytes.data(), frame.data(), frame.size());
    std::memset(record, 0, kMonitorWaitRecordSize);
    record[0] = kWaitImageAvailable;
    if (channel->mappedGeneration != m_generation) {
        record[0] |= kWaitMemoryRecreated;
        channel->mappedGeneration = m_generation;
    }
    record[2] = quint32(size.width());
    record[3] = quint32(size.height());
    // Rows are reported without padding, 4 bytes a pixel: a width of 1920 gives 7680.
    record[4] = quint32(size.width() * 4);
    return MonitorRequestResult::Ok;
}

} // namespace platform
