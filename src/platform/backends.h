#pragma once
#include "platform/capture/duplicationdevice.h"
#include "platform/desktopcapabilities.h"
#include "platform/display/displaydevices.h"
#include "platform/net/networkadapters.h"
#include "platform/osversion/osversion.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

class AudioBackend;
class DeviceRegistry;
class InputInjector;
class ProgramLauncher;
class ServiceManager;
class SessionEvents;
class ThumbnailCompositor;
class WindowCatalog;

// The back-end of every platform concern, in one place. An empty member means
// the production back-end (named beside it), so the client's start-up installs
// nothing; a test fixture fills the members it replaces before it builds the
// objects under test. Objects are not owned: they outlive their installation.
struct Backends
{
    AudioBackend *audio = nullptr;             // PulseAudio
    WindowCatalog *windows = nullptr;          // the X display's windows (xcb)
    InputInjector *input = nullptr;            // XTest
    ThumbnailCompositor *thumbnails = nullptr; // XComposite and XRender
    ServiceManager *services = nullptr;        // systemd, the family's service in the simulated table
    DeviceRegistry *devices = nullptr;         // sysfs
    SessionEvents *sessionEvents = nullptr;    // logind over D-Bus
    ProgramLauncher *launcher = nullptr;       // a detached start of the program file
    DuplicationDeviceFactory duplication;      // XDamage and XShm on the root window
    std::function<quint32()> tick;             // CLOCK_MONOTONIC in milliseconds
    std::function<QList<NetworkAdapter>()> networkAdapters;                        // netlink and sysfs
    std::function<QList<NetworkConfiguration>(bool *online)> networkConfigurations; // the same
    std::function<QString()> hostName;                                             // the system's
    std::function<QList<DisplayDevice>()> displays; // XRandR outputs (extra sources still added)
    std::function<bool(OsVersion *)> osVersion;     // the built-in answer
    int compositing = -1; // -1 asks the display whether a compositing manager runs; 0 or 1 answer
    std::optional<DesktopCapabilities> desktop; // what the session's kind offers (sessionCapabilities())
};

// The set in use, as it is now (a later change does not alter a copy held).
std::shared_ptr<const Backends> backends();
// Installs a whole set: every member left empty takes the production back-end.
void setBackends(const Backends &set);
// Changes some members of the set in use, e.g. the one stand-in a test installs.
// The change runs under the set's lock: it must not read backends() itself.
void updateBackends(const std::function<void(Backends &)> &change);

} // namespace platform
