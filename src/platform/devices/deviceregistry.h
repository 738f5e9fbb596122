#pragma once
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

namespace platform {

// Device setup classes the client lists, by the index its callers use.
enum DeviceClassIndex { DeviceClassMouse = 0, DeviceClassSystem, DeviceClassUsb, DeviceClassNet,
                        DeviceClassKeyboard, DeviceClassMedia, DeviceClassCount };

// The setup class identifier of a class index; empty outside the table.
QString deviceClassGuid(int classIndex);

// One present device and the properties the listing shows.
struct DeviceRecord
{
    QString description;
    QString hardwareId;
    QString compatibleId;
    QString service;
    QString className;
    QString classGuid;
    QString driver;
    QString manufacturer;
    QString location;
    QString powerData;
    QString friendlyName;
    QString locationPath;
    int propertyError = 0; // non-zero: every property read of this device fails with it
};

// Error codes the listing reports, as the family's platform numbers them.
enum DeviceError { DeviceErrorInvalidParameter = 87, DeviceErrorInsufficientBuffer = 122,
                   DeviceErrorNoMoreItems = 259, DeviceErrorInvalidData = 13 };

// The present devices of one class, in enumeration order.
class DeviceRegistry
{
public:
    virtual ~DeviceRegistry() = default;
    // False (with *error set) when the class's device set cannot be opened.
    virtual bool presentDevices(int classIndex, QList<DeviceRecord> *out, int *error) = 0;
};

// The process's registry: the machine's USB, network and sound devices from
// sysfs, plus the family's virtual monitor device in the USB class while its
// driver is installed. Tests may install their own as Backends::devices.
DeviceRegistry *deviceRegistry();

// A registry that tests fill by hand; counts how often it was opened.
class SimulatedDeviceRegistry : public DeviceRegistry
{
public:
    void setDevices(int classIndex, const QList<DeviceRecord> &devices);
    void setOpenError(int classIndex, int error); // 0 clears
    int openCount() const;
    bool presentDevices(int classIndex, QList<DeviceRecord> *out, int *error) override;

private:
    mutable QMutex m_mutex;
    QMap<int, QList<DeviceRecord>> m_devices;
    QMap<int, int> m_openErrors;
    int m_opens = 0;
};

} // namespace platform
