/*
 * Lists the machine's USB, network and sound devices from the directories, attribute files and
 * links of sysfs. deviceRegistry() hands out the registry of the installed backends or else a
 * built-in one, which reads sysfs afresh at each call and keeps no state. The built-in one adds a
 * record for the simulated monitor while its driver is installed. The simulated registry returns
 * lists and errors stored beforehand, guarded by a mutex.
 */
#include "platform/devices/deviceregistry.h"

#include "platform/backends.h"
#include "platform/vdisplay/simulatedmonitordriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {
// Indexed by DeviceClassIndex, as is kClassNames, so both tables must keep the order of the enum.
// A class added there without an entry here would leave a null pointer.
const char *const kClassGuids[DeviceClassCount] = {
    "{4D36E96F-E325-11CE-BFC1-08002BE10318}", // mouse
    "{4D36E97D-E325-11CE-BFC1-08002BE10318}", // system
    "{36FC9E60-C465-11CF-8056-444553540000}", // USB
    "{4D36E972-E325-11CE-BFC1-08002BE10318}", // network adapter
    "{4D36E96B-E325-11CE-BFC1-08002BE10318}", // keyboard
    "{4D36E96C-E325-11CE-BFC1-08002BE10318}", // media
};
const char *const kClassNames[DeviceClassCount] = {"Mouse", "System", "USB", "Net", "Keyboard", "MEDIA"};

// Returns up to 4096 bytes without the line break that sysfs puts at the end. A missing or
// unreadable file gives the same empty string as an empty one, and callers treat both as "no
// value".
QString readLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QFile::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(4096)).trimmed();
}

QString driverName(const QString &deviceDir)
{
    // The driver entry of a bound device links to the driver's directory, so the last part of the
    // target is its name: a link to ../drivers/e1000e gives "e1000e". Without a driver there is no
    // link and the name is empty.
    const QString target = QFileInfo(deviceDir + QStringLiteral("/driver")).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

DeviceRecord baseRecord(int classIndex)
{
    DeviceRecord r;
    r.className = QLatin1String(kClassNames[classIndex]);
    r.classGuid = QLatin1String(kClassGuids[classIndex]);
    return r;
}

// USB devices (not interfaces) with their product strings.
QList<DeviceRecord> usbDevices()
{
    QList<DeviceRecord> out;
    const QString root = QStringLiteral("/sys/bus/usb/devices");
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &e : entries) {
        // Interfaces stand beside their device in this directory, as 1-2:1.0 does beside 1-2;
        // listing them would show one device several times.
        if (e.contains(QLatin1Char(':')))
            continue; // an interface of a device
        const QString dir = root + QLatin1Char('/') + e;
        const QString vid = readLine(dir + QStringLiteral("/idVendor"));
        const QString pid = readLine(dir + QStringLiteral("/idProduct"));
        if (vid.isEmpty())
            continue;
        DeviceRecord r = baseRecord(DeviceClassUsb);
        const QString product = readLine(dir + QStringLiteral("/product"));
        r.description = product.isEmpty() ? QStringLiteral("USB Device") : product;
        r.friendlyName = product;
        r.manufacturer = readLine(dir + QStringLiteral("/manufacturer"));
        // sysfs writes the ids in lower-case hex: 0abc and 12ef become USB\VID_0ABC&PID_12EF.
        r.hardwareId = QStringLiteral("USB\\VID_%1&PID_%2").arg(vid.toUpper(), pid.toUpper());
        r.service = driverName(dir);
        r.location = e;
        r.locationPath = QFileInfo(dir).canonicalFilePath();
        out.append(r);
    }
    return out;
}

QList<DeviceRecord> netDevices()
{
    QList<DeviceRecord> out;
    const QString root = QStringLiteral("/sys/class/net");
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &e : entries) {
        DeviceRecord r = baseRecord(DeviceClassNet);
        r.description = e;
        r.friendlyName = e;
        // A virtual interface such as lo has no device link, so its service stays empty.
        r.service = driverName(root + QLatin1Char('/') + e + QStringLiteral("/device"));
        // The class entry is itself a link; the canonical path is the place in the device tree it
        // points to.
        r.locationPath = QFileInfo(root + QLatin1Char('/') + e).canonicalFilePath();
        out.append(r);
    }
    return out;
}

QList<DeviceRecord> soundDevices()
{
    QList<DeviceRecord> out;
    const QString root = QStringLiteral("/sys/class/sound");
    // The same directory holds entries such as controlC0 and timer; the pattern keeps the cards
    // only.
    const QStringList entries = QDir(root).entryList({QStringLiteral("card*")},
                                                     QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &e : entries) {
        const QString dir = root + QLatin1Char('/') + e;
        DeviceRecord r = baseRecord(DeviceClassMedia);
        r.description = readLine(dir + QStringLiteral("/id"));
        if (r.description.isEmpty())
            r.description = e;
        r.friendlyName = r.description;
        r.service = driverName(dir + QStringLiteral("/device"));
        r.locationPath = QFileInfo(dir).canonicalFilePath();
        out.append(r);
    }
    return out;
}

class DefaultDeviceRegistry : public DeviceRegistry
{
public:
    // An index outside the table fails with 87 and leaves *out untouched. A valid class that is
    // not listed succeeds with an empty list, so callers can tell the two apart. Either pointer
    // may be null.
    bool presentDevices(int classIndex, QList<DeviceRecord> *out, int *error) override
    {
        if (classIndex < 0 || classIndex >= DeviceClassCount) {
            if (error)
                *error = DeviceErrorInvalidParameter;
            return false;
        }
        QList<DeviceRecord> list;
        switch (classIndex) {
        case DeviceClassUsb:
            list = usbDevices();
            // The simulated monitor has no sysfs entry to read, so its record is filled by hand
            // and follows the real devices. Its location fields stay empty.
            if (SimulatedMonitorDriver::instance()->isInstalled()) {
                DeviceRecord r = baseRecord(DeviceClassUsb);
                r.description = QLatin1String(kSimulatedMonitorDeviceString);
                r.friendlyName = r.description;
                r.hardwareId = QStringLiteral("ROOT\\VORNIXVMA");
                r.service = QStringLiteral("VornixVirtualMonitor");
                r.manufacturer = QStringLiteral("Vornix");
                list.append(r);
            }
            break;
        case DeviceClassNet:
            list = netDevices();
            break;
        case DeviceClassMedia:
            list = soundDevices();
            break;
        default:
            break; // mice, keyboards and system devices are not listed here
        }
        if (out)
            *out = list;
        return true;
    }
};
} // namespace

QString deviceClassGuid(int classIndex)
{
    if (classIndex < 0 || classIndex >= DeviceClassCount)
        return QString();
    return QLatin1String(kClassGuids[classIndex]);
}

// The backends are consulted at each call, so a registry installed later is used from the next
// call on. The caller does not own the result.
DeviceRegistry *deviceRegistry()
{
    static DefaultDeviceRegistry registry;
    DeviceRegistry *r = backends()->devices;
    return r ? r : &registry;
}

void SimulatedDeviceRegistry::setDevices(int classIndex, const QList<DeviceRecord> &devices)
{
    QMutexLocker lock(&m_mutex);
    m_devices[classIndex] = devices;
}

// The error applies to every later open of the class until 0 clears it. The stored devices are
// kept meanwhile and are returned again afterwards.
void SimulatedDeviceRegistry::setOpenError(int classIndex, int error)
{
    QMutexLocker lock(&m_mutex);
    if (error)
        m_openErrors[classIndex] = error;
    else
        m_openErrors.remove(classIndex);
}

int SimulatedDeviceRegistry::openCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_opens;
}

// The count goes up before the error is looked at, so failed opens are counted too. A class that
// was not filled succeeds with an empty list, and the index is not checked against the table.
bool SimulatedDeviceRegistry::presentDevices(int classIndex, QList<DeviceRecord> *out, int *error)
{
    QMutexLocker lock(&m_mutex);
    ++m_opens;
    const int e = m_openErrors.value(classIndex, 0);
    if (e) {
        if (error)
            *error = e;
        return false;
    }
    if (out)
        *out = m_devices.value(classIndex);
    return true;
}

} // namespace platform
