/*
 * Plays the part of a monitor driver inside the process: it draws images into a shared block and
 * lets handles wait for them. Plug-in creates the block and registers a display source; a wait
 * returns once the frame counter has passed the frame its handle last saw, drawing a test picture
 * itself when one is due. Handles and driver share one mutex, and methods ending in Locked expect
 * it to be held. m_frame and m_generation only grow, which is how a handle notices new images and
 * new blocks.
 */
#include "platform/vdisplay/simulatedmonitordriver.h"

#include "platform/display/displaydevices.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPainter>

#include <chrono>
#include <cstring>

namespace platform {

const char *const kSimulatedMonitorDeviceString = "Vornix Virtual Monitor Assistant V4";

namespace {
const QString kDisplaySourceId = QStringLiteral("vornix-virtual-monitor");
constexpr int kAutoFramePeriodMs = 33;

// Milliseconds since the first call, which starts the timer. m_nextAutoFrameMs begins at 0, so the
// first automatic picture is due at once.
qint64 nowMs()
{
    static QElapsedTimer timer;
    static std::once_flag once;
    std::call_once(once, [] { timer.start(); });
    return timer.elapsed();
}
} // namespace

SimulatedMonitorChannel::~SimulatedMonitorChannel()
{
    std::lock_guard<std::mutex> lock(m_driver->m_mutex);
    m_driver->m_channels.removeAll(this);
    // Closing the handle that added the monitor takes it away again.
    if (m_driver->m_plugOwner == this) {
        // plugOutLocked() leaves the owner field alone, so it is cleared here before the handle's
        // memory goes.
        m_driver->m_plugOwner = nullptr;
        m_driver->plugOutLocked();
    }
}

MonitorRequestResult SimulatedMonitorChannel::request(quint32 code, void *output, int outputSize)
{
    SimulatedMonitorDriver *d = m_driver;
    switch (code) {
    case kMonitorPlugIn: {
        // Done before locking: listing the displays may run the source from
        // registerDisplayLocked(), which takes the same mutex.
        const QPoint place = placeBesideScreens();
        std::lock_guard<std::mutex> lock(d->m_mutex);
        if (!d->m_installed)
            return MonitorRequestResult::Failed;
        // A monitor already plugged in keeps its size, place and owner, and the request still
        // returns Ok.
        if (!d->m_plugged) {
            d->m_position = place;
            d->plugInLocked();
            d->m_plugOwner = this;
        }
        return MonitorRequestResult::Ok;
    }
    case kMonitorPlugOut: {
        std::lock_guard<std::mutex> lock(d->m_mutex);
        ++d->m_plugOutRequests;
        d->m_plugOwner = nullptr;
        d->plugOutLocked();
        return MonitorRequestResult::Ok;
    }
    case kMonitorAckImage: {
        std::lock_guard<std::mutex> lock(d->m_mutex);
        ++d->m_acks;
        return MonitorRequestResult::Ok;
    }
    case kMonitorWaitImage:
        if (!output || outputSize < kMonitorWaitRecordSize)
            return MonitorRequestResult::Failed;
        return d->waitImage(this, static_cast<quint32 *>(output));
    default:
        return MonitorRequestResult::Failed;
    }
}

void SimulatedMonitorChannel::cancel()
{
    std::lock_guard<std::mutex> lock(m_driver->m_mutex);
    if (!m_waiting)
        return;
    m_cancelPending = true;
    m_driver->m_changed.notify_all();
}

SimulatedMonitorDriver *SimulatedMonitorDriver::instance()
{
    static SimulatedMonitorDriver driver;
    return &driver;
}

// Affects later open and plug-in calls only; a monitor already plugged in stays.
void SimulatedMonitorDriver::setInstalled(bool installed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_installed = installed;
}

bool SimulatedMonitorDriver::isInstalled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_installed;
}

MonitorChannel *SimulatedMonitorDriver::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_installed)
        return nullptr;
    auto *channel = new SimulatedMonitorChannel(this);
    m_channels.append(channel);
    return channel;
}

bool SimulatedMonitorDriver::isPlugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged;
}

QSize SimulatedMonitorDriver::resolution() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged ? m_size : QSize();
}

QPoint SimulatedMonitorDriver::position() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_position;
}

bool SimulatedMonitorDriver::setResolution(const QSize &size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_plugged)
        return false;
    // Setting the current size again keeps the block and its generation, so no handle is told to
    // map anew.
    if (size != m_size)
        recreateMemoryLocked(size);
    return true;
}

QSharedPointer<MonitorSharedMemory> SimulatedMonitorDriver::mapSharedMemory() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged ? m_memory : QSharedPointer<MonitorSharedMemory>();
}

void SimulatedMonitorDriver::setAutoFrames(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_autoFrames = on;
    m_changed.notify_all();
}

// Paints straight into the block clients have mapped. Pictures drawn between two waits collapse
// into one: a handle that saw frame 5 and waits again at frame 8 gets only the content of 8.
void SimulatedMonitorDriver::drawFrame(const QImage &picture)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_plugged || !m_memory)
        return;
    QImage target(reinterpret_cast<uchar *>(m_memory->bytes.data()), m_size.width(), m_size.height(), m_stride,
                  QImage::Format_RGB32);
    QPainter p(&target);
    p.drawImage(QRect(QPoint(0, 0), m_size), picture);
    p.end();
    ++m_frame;
    m_changed.notify_all();
}

// The hook runs inside waitImage() with m_mutex held, so it must not call the driver's locking
// methods.
void SimulatedMonitorDriver::setRecordHook(std::function<void(quint32 *)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recordHook = std::move(hook);
}

void SimulatedMonitorDriver::setReportZeroStride(bool zero)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_zeroStride = zero;
}

int SimulatedMonitorDriver::acknowledgements() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_acks;
}

int SimulatedMonitorDriver::waitsStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitsStarted;
}

int SimulatedMonitorDriver::plugOutRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugOutRequests;
}

int SimulatedMonitorDriver::pendingWaits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pendingWaits;
}

// Open handles survive, and the plug-out wakes pending waits. m_frame and m_generation have to
// keep their values: restarted from 0, m_frame would lie below the m_lastFrame of an open handle,
// whose waits would block until it caught up.
void SimulatedMonitorDriver::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    plugOutLocked();
    m_installed = true;
    m_autoFrames = true;
    m_zeroStride = false;
    m_recordHook = nullptr;
    m_acks = 0;
    m_plugOutRequests = 0;
    m_plugOwner = nullptr;
    m_waitsStarted = 0;
}

void SimulatedMonitorDriver::plugInLocked()
{
    m_plugged = true;
    recreateMemoryLocked(QSize(1920, 1080));
    registerDisplayLocked();
}

void SimulatedMonitorDriver::plugOutLocked()
{
    if (!m_plugged)
        return;
    m_plugged = false;
    m_memory.reset();
    m_size = QSize();
    removeExtraDisplaySource(kDisplaySourceId);
    m_changed.notify_all();
}

void SimulatedMonitorDriver::registerDisplayLocked()
{
    setExtraDisplaySource(kDisplaySourceId, [this] {
        QList<DisplayDevice> out;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_plugged)
            return out;
        out.append(virtualMonitorDisplay(m_size, m_position));
        return out;
    });
}

void SimulatedMonitorDriver::recreateMemoryLocked(const QSize &size)
{
    m_size = size;
    // Rows are padded to a multiple of 16 pixels of 4 bytes each: a width of 1366 becomes 1376 and
    // the stride 5504, while 1920 gives 7680.
    m_stride = ((size.width() + 15) & ~15) * 4;
    // A new block: views of the old one stay valid until their holders drop them.
    m_memory.reset(new MonitorSharedMemory);
    m_memory->bytes = QByteArray(m_stride * size.height(), '\0');
    ++m_generation;
    // Drawing also advances m_frame, so the first wait after a plug-in or mode change finds an
    // image at once, even with auto frames off.
    renderTestPictureLocked();
    m_changed.notify_all();
}

void SimulatedMonitorDriver::renderTestPictureLocked()
{
    if (!m_memory)
        return;
    QImage target(reinterpret_cast<uchar *>(m_memory->bytes.data()), m_size.width(), m_size.height(), m_stride,
                  QImage::Format_RGB32);
    // Colour bars with a white block moving across them.
    static const QRgb bars[] = {0xffc0c0c0, 0xffc0c000, 0xff00c0c0, 0xff00c000,
                                0xffc000c0, 0xffc00000, 0xff0000c0, 0xff101010};
    const int w = m_size.width(), h = m_size.height();
    QPainter p(&target);
    // Neighbouring bars share a rounded edge and so meet without gaps: at 1366 wide, bar 0 covers
    // 0 to 169 and bar 1 starts at 170.
    for (int i = 0; i < 8; ++i)
        p.fillRect(QRect(i * w / 8, 0, (i + 1) * w / 8 - i * w / 8, h), QColor::fromRgb(bars[i]));
    const int block = qMax(16, h / 6);
    // The block moves 8 pixels a frame and then wraps to the left: at 1920x1080 it is 180 wide and
    // the range is 1740, so frame 217 gives 1736 and frame 218 gives 4. qMax keeps the divisor
    // above 0 when the block is as wide as the screen.
    const int x = int((m_frame * 8) % quint64(qMax(1, w - block)));
    p.fillRect(QRect(x, (h - block) / 2, block, block), Qt::white);
    p.end();
    ++m_frame;
}

MonitorRequestResult SimulatedMonitorDriver::waitImage(SimulatedMonitorChannel *channel, quint32 *record)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waitsStarted;
    ++m_pendingWaits;
    channel->m_waiting = true;
    channel->m_cancelPending = false;
    MonitorRequestResult result = MonitorRequestResult::Ok;
    for (;;) {
        if (channel->m_cancelPending) {
            channel->m_cancelPending = false;
            result = MonitorRequestResult::Aborted;
            break;
        }
        if (!m_plugged) {
            result = MonitorRequestResult::Failed;
            break;
        }
        if (m_frame > channel->m_lastFrame)
            break;
        // The waiting thread draws the test pictures itself, on one 33 ms schedule for all
        // handles; the next pass then finds m_frame advanced. With no wait pending the picture
        // stands still.
        if (m_autoFrames) {
            const qint64 now = nowMs();
            if (now >= m_nextAutoFrameMs) {
                m_nextAutoFrameMs = now + kAutoFramePeriodMs;
                renderTestPictureLocked();
                continue;
            }
            // Sleeps just until the next picture is due, 20 ms if it is 100 now and 120 is due,
            // unless a notification comes first.
            m_changed.wait_for(lock, std::chrono::milliseconds(m_nextAutoFrameMs - now));
        } else {
            m_changed.wait(lock);
        }
    }
    --m_pendingWaits;
    channel->m_waiting = false;
    if (result != MonitorRequestResult::Ok)
        return result;
    std::memset(record, 0, kMonitorWaitRecordSize);
    record[0] = kWaitImageAvailable | kWaitMustAcknowledge;
    if (channel->m_mappedGeneration != m_generation) {
        record[0] |= kWaitMemoryRecreated;
        channel->m_mappedGeneration = m_generation;
    }
    record[2] = quint32(m_size.width());
    record[3] = quint32(m_size.height());
    record[4] = m_zeroStride ? 0u : quint32(m_stride);
    channel->m_lastFrame = m_frame;
    // Runs last, so whatever it does to the record leaves the handle's m_lastFrame and
    // m_mappedGeneration untouched.
    if (m_recordHook)
        m_recordHook(record);
    return MonitorRequestResult::Ok;
}

} // namespace platform
