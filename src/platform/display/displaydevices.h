#pragma once
#include <QList>
#include <QString>

#include <functional>

namespace platform {

// One display device with its current mode, in virtual-desktop coordinates.
struct DisplayDevice
{
    QString description;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    bool primary = false;
};

// Every active display device in enumeration order: the screens of the X server
// (XRandR outputs), then devices added by simulated drivers.
QList<DisplayDevice> displayDevices();

// A simulated driver (such as the virtual monitor) adds its devices through a source;
// the id lets it replace or remove its own source.
void setExtraDisplaySource(const QString &id, std::function<QList<DisplayDevice>()> source);
void removeExtraDisplaySource(const QString &id);

// Tests replace the X server's screens with a fixed configuration through
// Backends::displays.

} // namespace platform
