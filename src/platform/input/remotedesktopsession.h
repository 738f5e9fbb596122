#pragma once
#include <QSize>
#include <QString>

namespace platform {

// Device types of the desktop portal's RemoteDesktop interface (bits of
// AvailableDeviceTypes, of SelectDevices' "types" and of Start's "devices").
enum RemoteDesktopDevice : uint {
    RemoteKeyboard = 1,
    RemotePointer = 2,
    RemoteTouchscreen = 4,
};

// The RemoteDesktop session of the running cast (the whole desktop's, or the
// extended screen's added monitor's): the portal that holds it, its session object,
// the stream input is placed on and what the user granted. The portal session
// publishes it once started and withdraws it when it ends; the portal's input
// injector sends to it.
struct RemoteDesktopSession
{
    QString service;    // the portal's bus name
    QString handle;     // the session object
    quint32 node = 0;   // the PipeWire node of the screen's stream
    QSize logicalSize;  // the stream's size in the desktop's coordinates (not its buffer's)
    // The size Start named for the stream: the portal refuses every position beyond it
    // ("Invalid position"), and every position where Start named none.
    QSize namedSize;
    // The stream is the monitor the desktop added for the extended screen: positions
    // are given in its own coordinates, and its size is what it negotiates now.
    bool addedMonitor = false;
    uint devices = 0;   // bits of RemoteDesktopDevice the user granted
    uint requested = 0; // bits asked for
    bool isValid() const { return !handle.isEmpty(); }
};

void setActiveRemoteDesktop(const RemoteDesktopSession &session);
// Withdraws the session if it is the active one.
void clearActiveRemoteDesktop(const QString &handle);
// The active session; invalid when there is none.
RemoteDesktopSession activeRemoteDesktop();

} // namespace platform
