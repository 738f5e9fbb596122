#pragma once
// What passes between the client side of the virtual display and whatever driver
// stands behind it: the request set (plug in, wait for image, acknowledge, plug out),
// the 44-byte wait record and the shared memory the images are written into.

#include <QByteArray>
#include <QtGlobal>

namespace platform {

// Request codes of the driver's device interface.
enum : quint32 {
    kMonitorPlugIn = 0x222404,
    kMonitorWaitImage = 0x222408,
    kMonitorAckImage = 0x22240C,
    kMonitorPlugOut = 0x222410,
};

// Flags of word 0 of the wait record.
enum : quint32 {
    kWaitImageAvailable = 0x1,
    kWaitMustAcknowledge = 0x4,
    kWaitMemoryRecreated = 0x20,
};

constexpr int kMonitorWaitRecordSize = 44;
// The display device string of the virtual monitor, whichever driver adds it.
extern const char *const kSimulatedMonitorDeviceString;

// Result of a device request.
enum class MonitorRequestResult { Ok, Failed, Aborted };

// The shared memory the driver writes its images into.
struct MonitorSharedMemory
{
    QByteArray bytes;
};

// One open handle on the driver's device interface. Closing it (deleting it) takes
// away a monitor it plugged in.
class MonitorChannel
{
public:
    virtual ~MonitorChannel() = default;
    // Sends a request without input. kMonitorWaitImage blocks until an image is ready
    // or cancel() is called; its output is the 44-byte record.
    virtual MonitorRequestResult request(quint32 code, void *output, int outputSize) = 0;
    // Ends a pending wait. Like the system's own cancel of a pending request, it does
    // nothing when no wait is pending: a cancel is not remembered.
    virtual void cancel() = 0;
};

} // namespace platform
