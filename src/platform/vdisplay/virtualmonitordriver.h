#pragma once
#include "platform/display/displaydevices.h"
#include "platform/vdisplay/monitorchannel.h"

#include <QPoint>

#include <QSharedPointer>
#include <QSize>

namespace platform {

// The driver behind the virtual display: on a desktop whose screen comes through the
// desktop portal, the portal's virtual source (a monitor the desktop adds for a
// consented screen cast); elsewhere the simulated driver.
class VirtualMonitorDriver
{
public:
    virtual ~VirtualMonitorDriver() = default;
    // Driver present (device interface can be opened).
    virtual bool isInstalled() const = 0;
    // Opens the device interface; null when the driver is not there.
    virtual MonitorChannel *open() = 0;
    // Maps the driver's shared memory; null while no monitor is plugged in.
    virtual QSharedPointer<MonitorSharedMemory> mapSharedMemory() const = 0;
    // Changes the monitor's mode (as a display-settings change would). False when no
    // monitor is plugged in.
    virtual bool setResolution(const QSize &size) = 0;
};

// Where a virtual monitor plugged in now goes: right of the real screens, as an
// extended desktop.
QPoint placeBesideScreens();
// The virtual monitor's entry among the display devices.
DisplayDevice virtualMonitorDisplay(const QSize &size, const QPoint &place);

// The driver of the desktop the process runs on (asked anew each time: the desktop's
// capabilities decide).
VirtualMonitorDriver *virtualMonitorDriver();

} // namespace platform
