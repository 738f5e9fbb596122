/*
 * Plugs the virtual monitor in, sets its mode and removes it, with one atomic device pointer
 * shared between the calls. Creation stores the device only after plug-in succeeded, and removal
 * and cancelling do nothing while the pointer is null. Setting the mode does not use the pointer:
 * it finds the monitor by its description among the display devices and asks the platform driver
 * for the change.
 */
#include "sender/vmonitor/desktop_virtual_monitor_manager.h"

#include "platform/display/displaydevices.h"
#include "platform/vdisplay/virtualmonitordriver.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"

#include <QElapsedTimer>

std::atomic<MonitorDevice *> desktop_virtual_monitor_manager::virtualMonitorDevice{nullptr};

const QList<QSize> &desktop_virtual_monitor_manager::monitorResolutionTable()
{
    // chooseResolution takes the first entry that fits, so the order decides: a wider mode wins
    // even over one of larger area. A request of 1680x1200 gives 1680x1050, not 1600x1200.
    static const QList<QSize> table = {
        {3840, 2160}, {3840, 1080}, {2880, 1620}, {2560, 1600}, {2560, 1440}, {2400, 1350},
        {2048, 1536}, {1920, 1440}, {1920, 1200}, {1920, 1080}, {1680, 1050}, {1600, 1200},
        {1600, 1024}, {1600, 900},  {1440, 900},  {1366, 768},  {1360, 768},  {1280, 1024},
        {1280, 960},  {1280, 800},  {1280, 768},  {1280, 720},  {1152, 864},  {1024, 768},
    };
    return table;
}

QSize desktop_virtual_monitor_manager::chooseResolution(int width, int height)
{
    // A portrait request gets this one mode whatever its size; a square one goes through the
    // table, where 1080x1080 gives 1024x768.
    if (width < height)
        return QSize(1080, 1920);
    for (const QSize &s : monitorResolutionTable()) {
        if (s.width() <= width && s.height() <= height)
            return s;
    }
    return QSize();
}

int desktop_virtual_monitor_manager::createVirtualMonitor()
{
    QLOG_DEBUG() << "Create monitor  begin ";
    QElapsedTimer timer;
    timer.start();
    MonitorDevice *d = CreateMonitorDevice();
    if (d && PlugInMonitor(d) == MONITOR_OK) {
        virtualMonitorDevice.store(d);
        QLOG_DEBUG() << "Create monitor success waste time: " << timer.elapsed();
        return 0;
    }
    if (d)
        DestroyMonitorDevice(d);
    virtualMonitorDevice.store(nullptr);
    QLOG_DEBUG() << "Create monitor failed waste time: " << timer.elapsed();
    return -1;
}

int desktop_virtual_monitor_manager::setVirtualMonitorResolution(int width, int height)
{
    // A landscape request such as 800x600 fits no mode and leaves the monitor as it is. The result
    // is 0 in every case; a failed change shows only in the log.
    const QSize s = chooseResolution(width, height);
    if (s.isValid())
        applyResolution(s.width(), s.height());
    return 0;
}

int desktop_virtual_monitor_manager::applyResolution(int w, int h)
{
    QLOG_DEBUG() << "SetMonitorResolution: " << w << " x " << h;
    const QList<platform::DisplayDevice> devices = platform::displayDevices();
    const platform::DisplayDevice *monitor = nullptr;
    for (const platform::DisplayDevice &d : devices) {
        if (d.description == QLatin1String(kVirtualMonitorDescription)) {
            monitor = &d;
            break;
        }
    }
    if (!monitor) {
        QLOG_DEBUG() << "SetMonitorResolution failed!";
        return -1;
    }
    QLOG_DEBUG() << "cur resolution:   " << monitor->width << " x " << monitor->height;
    if (monitor->width == w && monitor->height == h)
        return 0;
    if (!platform::virtualMonitorDriver()->setResolution(QSize(w, h))) {
        QLOG_DEBUG() << "SetMonitorResolution failed!" << -1;
        return -1;
    }
    QLOG_DEBUG() << "SetMonitorResolution success ";
    return 0;
}

int desktop_virtual_monitor_manager::destroyVirtualMonitor()
{
    // The exchange hands the device to one caller, so a second call finds null and does not
    // destroy it twice.
    MonitorDevice *d = virtualMonitorDevice.exchange(nullptr);
    if (d) {
        CancelWaitMonitorImage(d);
        DestroyMonitorDevice(d);
    }
    return 0;
}

int desktop_virtual_monitor_manager::cancelVirtualMonitorWait()
{
    if (MonitorDevice *d = virtualMonitorDevice.load())
        CancelWaitMonitorImage(d);
    return 0;
}
