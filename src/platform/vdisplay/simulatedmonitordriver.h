#pragma once
// The family's virtual display driver ("Vornix Virtual Monitor Assistant V4") does not
// exist on Linux: this simulated driver stands in for it. It keeps the same request
// set (plug in, wait for image, acknowledge, plug out), a shared image buffer the
// client maps, and while plugged in it reports one extra display device to the
// display-configuration layer. By default the image is a moving test picture; test
// code can draw its own pictures and corrupt the wait records.

#include <QImage>
#include <QSize>
#include <QSharedPointer>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <mutex>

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
extern const char *const kSimulatedMonitorDeviceString;

// Result of a device request.
enum class MonitorRequestResult { Ok, Failed, Aborted };

class SimulatedMonitorDriver;

// One open handle on the driver's device interface.
class MonitorChannel
{
public:
    ~MonitorChannel();
    // Sends a request without input. kMonitorWaitImage blocks until an image is ready
    // or cancel() is called; its output is the 44-byte record.
    MonitorRequestResult request(quint32 code, void *output, int outputSize);
    // Ends a pending wait. Like the system's own cancel of a pending request, it does
    // nothing when no wait is pending: a cancel is not remembered.
    void cancel();

private:
    friend class SimulatedMonitorDriver;
    explicit MonitorChannel(SimulatedMonitorDriver *driver) : m_driver(driver) {}
    SimulatedMonitorDriver *m_driver;
    bool m_cancelPending = false; // guarded by the driver's mutex
    bool m_waiting = false;       // guarded by the driver's mutex
    quint64 m_lastFrame = 0;
    quint64 m_mappedGeneration = 0;
};

// The shared memory the driver writes its images into.
struct MonitorSharedMemory
{
    QByteArray bytes;
};

class SimulatedMonitorDriver
{
public:
    static SimulatedMonitorDriver *instance();

    // Driver installed (device interface present). Default: installed.
    void setInstalled(bool installed);
    bool isInstalled() const;

    // Opens the device interface; null when the driver is not installed.
    MonitorChannel *open();

    bool isPlugged() const;
    QSize resolution() const;
    // Changes the monitor's mode (as a display-settings change would); the shared
    // memory is recreated for the new size. False when not plugged in.
    bool setResolution(const QSize &size);
    // The monitor's place on the desktop while plugged in.
    QPoint position() const;

    // Maps the driver's shared memory; null while the monitor is not plugged in.
    QSharedPointer<MonitorSharedMemory> mapSharedMemory() const;

    // --- for tests ---
    // Off: no images come unless a test draws one (waits then block).
    void setAutoFrames(bool on);
    // Publishes a picture (scaled to the monitor size) as the next image.
    void drawFrame(const QImage &picture);
    // Changes each wait record before it is handed out.
    void setRecordHook(std::function<void(quint32 *words)> hook);
    // Stride written into the records: true writes 0 (the client derives it).
    void setReportZeroStride(bool zero);
    int acknowledgements() const;
    // Plug-out requests received (closing the handle that plugged in is no request).
    int plugOutRequests() const;
    int waitsStarted() const;
    int pendingWaits() const;
    // Plugged out, defaults restored.
    void reset();

private:
    friend class MonitorChannel;
    SimulatedMonitorDriver() = default;
    void plugInLocked();
    void plugOutLocked();
    void recreateMemoryLocked(const QSize &size);
    void renderTestPictureLocked();
    MonitorRequestResult waitImage(MonitorChannel *channel, quint32 *record);
    void registerDisplayLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_installed = true;
    bool m_plugged = false;
    bool m_autoFrames = true;
    bool m_zeroStride = false;
    QSize m_size;
    QPoint m_position;
    int m_stride = 0;
    QSharedPointer<MonitorSharedMemory> m_memory;
    quint64 m_generation = 0;
    quint64 m_frame = 0;
    qint64 m_nextAutoFrameMs = 0;
    int m_acks = 0;
    int m_plugOutRequests = 0;
    MonitorChannel *m_plugOwner = nullptr; // the handle that plugged the monitor in
    int m_waitsStarted = 0;
    int m_pendingWaits = 0;
    std::function<void(quint32 *)> m_recordHook;
    QVector<MonitorChannel *> m_channels;
};

} // namespace platform
