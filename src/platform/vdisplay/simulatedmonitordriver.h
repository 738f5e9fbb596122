#pragma once
// The family's virtual display driver ("Vornix Virtual Monitor Assistant V4") does not
// exist on Linux: this simulated driver stands in for it. It keeps the same request
// set (plug in, wait for image, acknowledge, plug out), a shared image buffer the
// client maps, and while plugged in it reports one extra display device to the
// display-configuration layer. By default the image is a moving test picture; test
// code can draw its own pictures and corrupt the wait records.

#include "platform/vdisplay/virtualmonitordriver.h"

#include <QImage>
#include <QSize>
#include <QSharedPointer>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

class SimulatedMonitorDriver;

// One open handle on the simulated driver's device interface.
class SimulatedMonitorChannel : public MonitorChannel
{
public:
    ~SimulatedMonitorChannel() override;
    MonitorRequestResult request(quint32 code, void *output, int outputSize) override;
    void cancel() override;

private:
    friend class SimulatedMonitorDriver;
    explicit SimulatedMonitorChannel(SimulatedMonitorDriver *driver) : m_driver(driver) {}
    SimulatedMonitorDriver *m_driver;
    bool m_cancelPending = false; // guarded by the driver's mutex
    bool m_waiting = false;       // guarded by the driver's mutex
    quint64 m_lastFrame = 0;
    quint64 m_mappedGeneration = 0;
};

class SimulatedMonitorDriver : public VirtualMonitorDriver
{
public:
    static SimulatedMonitorDriver *instance();

    // Driver installed (device interface present). Default: installed.
    void setInstalled(bool installed);
    bool isInstalled() const override;

    // Opens the device interface; null when the driver is not installed.
    MonitorChannel *open() override;

    bool isPlugged() const;
    QSize resolution() const;
    // Changes the monitor's mode (as a display-settings change would); the shared
    // memory is recreated for the new size. False when not plugged in.
    bool setResolution(const QSize &size) override;
    // The monitor's place on the desktop while plugged in.
    QPoint position() const;

    // Maps the driver's shared memory; null while the monitor is not plugged in.
    QSharedPointer<MonitorSharedMemory> mapSharedMemory() const override;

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
    friend class SimulatedMonitorChannel;
    SimulatedMonitorDriver() = default;
    void plugInLocked();
    void plugOutLocked();
    void recreateMemoryLocked(const QSize &size);
    void renderTestPictureLocked();
    MonitorRequestResult waitImage(SimulatedMonitorChannel *channel, quint32 *record);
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
    SimulatedMonitorChannel *m_plugOwner = nullptr; // the handle that plugged the monitor in
    int m_waitsStarted = 0;
    int m_pendingWaits = 0;
    std::function<void(quint32 *)> m_recordHook;
    QVector<SimulatedMonitorChannel *> m_channels;
};

} // namespace platform
