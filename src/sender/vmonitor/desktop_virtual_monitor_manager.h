#pragma once
#include "sender/vmonitor/monitordriver.h"

#include <QList>
#include <QSize>

#include <atomic>

// Creates, sizes and removes the virtual monitor for the frame pipeline. One device per
// process: virtualMonitorDevice is set exactly while the monitor is plugged in.
class desktop_virtual_monitor_manager
{
public:
    static int createVirtualMonitor();
    static int setVirtualMonitorResolution(int width, int height);
    static int destroyVirtualMonitor();
    static int cancelVirtualMonitorWait();

    static MonitorDevice *device() { return virtualMonitorDevice.load(); }

    // The modes the monitor offers, widest first.
    static const QList<QSize> &monitorResolutionTable();
    // The mode applied for a requested size; invalid when none fits.
    static QSize chooseResolution(int width, int height);

private:
    static int applyResolution(int width, int height);
    static std::atomic<MonitorDevice *> virtualMonitorDevice;
};
