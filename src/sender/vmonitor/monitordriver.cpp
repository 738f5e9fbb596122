/*
 * Implements the C interface over a channel to the platform's virtual display driver. A device is
 * created by opening the channel, plugged in, then asked for images; a record announcing a new
 * image is checked against the shared memory before its pixels are handed out. Requests run under
 * the device's lock, which an image wait holds until the driver answers, so cancelling goes around
 * it with an atomic flag and the channel's own cancel. The returned pixels point into the mapping,
 * so callers must copy them before the next wait or the device's destruction.
 */
#include "sender/vmonitor/monitordriver.h"

#include "platform/display/displaydevices.h"
#include "platform/vdisplay/virtualmonitordriver.h"

#include <QElapsedTimer>
#include <QSharedPointer>
#include <QThread>

#include <atomic>
#include <cstring>
#include <mutex>

using platform::MonitorRequestResult;

struct MonitorDevice
{
    platform::VirtualMonitorDriver *driver = nullptr; // the one the channel was opened on
    platform::MonitorChannel *channel = nullptr;
    // The last accepted image, handed out again when a record brings no new one.
    MonitorImageInfo info{};
    QSharedPointer<platform::MonitorSharedMemory> mapping;
    std::mutex lock;
    // A cancel that came while no wait was pending ends the next wait: a driver's own
    // cancel only ends a pending request, and a stop must never hang on a wait that
    // began just after it.
    std::atomic<bool> cancelPending{false};
};

namespace {
// Inactive means listed without a usable size: enough for PlugInMonitor to succeed, but not for an
// image wait to begin.
enum class PathState { QueryFailed, Missing, Inactive, Active };

// The virtual monitor's entry in the display configuration.
PathState findVirtualMonitorPath()
{
    const QList<platform::DisplayDevice> devices = platform::displayDevices();
    for (const platform::DisplayDevice &d : devices) {
        const QString &n = d.description;
        if (n.compare(QLatin1String("DODIZEZ"), Qt::CaseInsensitive) == 0
            || n.compare(QLatin1String("Vornix"), Qt::CaseInsensitive) == 0
            || n == QLatin1String(platform::kSimulatedMonitorDeviceString))
            return d.width > 0 && d.height > 0 ? PathState::Active : PathState::Inactive;
    }
    return PathState::Missing;
}
} // namespace

int monitorRecordStride(int width, int recordStride)
{
    // Width 1366 with a record stride of 0 gives 1381 & ~15 = 1376 pixels, or 5504 bytes.
    return recordStride != 0 ? recordStride : ((width + 15) & ~15) * 4;
}

bool monitorImageFits(int width, int height, int stride, long long mappedBytes)
{
    if (width <= 0 || height <= 0 || stride < 0)
        return false;
    const long long row = static_cast<long long>(width) * 4;
    if (stride < row)
        return false;
    // The last row needs only its pixels, not its padding: 1366x768 at stride 5504 needs 5504 *
    // 767 + 5464 = 4227032 bytes. The product is 64-bit because large sizes would overflow an int.
    return static_cast<long long>(stride) * (height - 1) + row <= mappedBytes;
}

extern "C" {

// Probes by opening a channel and closing it again, without plugging a monitor in.
int isMonitorDriverReady(void)
{
    MonitorDevice *d = CreateMonitorDevice();
    if (!d)
        return 0;
    DestroyMonitorDevice(d);
    return 1;
}

MonitorDevice *CreateMonitorDevice(void)
{
    platform::VirtualMonitorDriver *driver = platform::virtualMonitorDriver();
    platform::MonitorChannel *channel = driver->open();
    if (!channel)
        return nullptr;
    auto *d = new MonitorDevice;
    d->driver = driver;
    d->channel = channel;
    return d;
}

int PlugInMonitor(MonitorDevice *device)
{
    if (!device)
        return MONITOR_NULL_ARGUMENT;
    {
        // Held for the request alone, not for the polling below, which can last two seconds or
        // more.
        std::lock_guard<std::mutex> lock(device->lock);
        if (device->channel->request(platform::kMonitorPlugIn, nullptr, 0) != MonitorRequestResult::Ok)
            return MONITOR_FAILED;
    }
    QElapsedTimer since;
    since.start();
    for (;;) {
        QThread::msleep(50);
        const PathState s = findVirtualMonitorPath();
        if (s == PathState::QueryFailed)
            return MONITOR_FAILED;
        if (s == PathState::Active || s == PathState::Inactive)
            return MONITOR_OK;
        if (since.elapsed() >= 2000)
            return MONITOR_FAILED;
    }
}

int PlugOutMonitor(MonitorDevice *device)
{
    if (!device)
        return MONITOR_NULL_ARGUMENT;
    // Blocks while another thread waits for an image, since that wait holds the lock.
    std::lock_guard<std::mutex> lock(device->lock);
    return device->channel->request(platform::kMonitorPlugOut, nullptr, 0) == MonitorRequestResult::Ok
               ? MONITOR_OK
               : MONITOR_FAILED;
}

int WaitforMonitorImage(MonitorDevice *device, MonitorImageInfo *info)
{
    if (!device || !info)
        return MONITOR_NULL_ARGUMENT;
    const PathState s = findVirtualMonitorPath();
    if (s == PathState::Missing || s == PathState::Inactive)
        return MONITOR_NO_IMAGE;

    std::lock_guard<std::mutex> lock(device->lock);
    // Reading the flag also clears it, so an earlier cancel ends this wait and not the one after
    // it.
    if (device->cancelPending.exchange(false))
        return MONITOR_CANCELLED;
    quint32 record[platform::kMonitorWaitRecordSize / 4];
    std::memset(record, 0, sizeof record);
    const MonitorRequestResult r = device->channel->request(platform::kMonitorWaitImage, record, sizeof record);
    if (r == MonitorRequestResult::Aborted) {
        // The cancel that aborted the request also set the flag; left set, it would end the next
        // wait too.
        device->cancelPending.store(false);
        return MONITOR_CANCELLED;
    }
    if (r != MonitorRequestResult::Ok)
        return MONITOR_FAILED;

    if (record[0] & platform::kWaitImageAvailable) {
        if ((record[0] & platform::kWaitMemoryRecreated) || !device->mapping) {
            // The old mapping and info go first, so that a failed remap leaves no pointer into the
            // old memory to hand out.
            device->mapping.reset();
            device->info = MonitorImageInfo{};
            device->mapping = device->driver->mapSharedMemory();
            if (!device->mapping)
                return MONITOR_FAILED;
        }
        // The record comes from the driver: it must describe an image inside the mapping.
        const int width = int(record[2]);
        const int height = int(record[3]);
        const int stride = monitorRecordStride(width, int(record[4]));
        if (!monitorImageFits(width, height, stride, device->mapping->bytes.size())) {
            // Without this reset, a later record with no new image would hand out the previous
            // image as if it were current.
            device->info = MonitorImageInfo{};
            return MONITOR_FAILED;
        }
        device->info.width = width;
        device->info.height = height;
        device->info.stride = stride;
        device->info.pixels = reinterpret_cast<uint8_t *>(device->mapping->bytes.data());
        if ((record[0] & platform::kWaitMustAcknowledge)
            && device->channel->request(platform::kMonitorAckImage, nullptr, 0) != MonitorRequestResult::Ok)
            return MONITOR_FAILED;
    }
    *info = device->info;
    // MONITOR_OK does not promise new pixels: a record without an image returns the last accepted
    // one again.
    return info->pixels ? MONITOR_OK : MONITOR_NO_IMAGE;
}

int CancelWaitMonitorImage(MonitorDevice *device)
{
    if (!device)
        return MONITOR_NULL_ARGUMENT;
    // No lock: the waiting thread holds it.
    device->cancelPending.store(true);
    // The flag has to be set before this call: in the reverse order, a wait starting between the
    // two would miss both and could block.
    device->channel->cancel();
    return MONITOR_OK;
}

int DestroyMonitorDevice(MonitorDevice *device)
{
    if (!device)
        return MONITOR_NULL_ARGUMENT;
    // The lock is not taken here and is deleted with the device, so no other thread may still be
    // using the device.
    device->channel->cancel();
    device->mapping.reset();
    // Closing the handle is the only removal: the driver takes the monitor away with it.
    delete device->channel;
    delete device;
    return MONITOR_OK;
}

} // extern "C"
