/*
 * Reads and writes single values of the client's INI files and tells where the virtual monitor
 * lies. Each access opens its own QSettings, and each monitor question asks for the device list
 * again, so no value is cached here.
 */
#include "shell/sendersettings.h"

#include "platform/desktopcapabilities.h"
#include "platform/display/displaydevices.h"
#include "shell/logging/qslog.h"
#include "shell/settingsfiles.h"

#include <QSettings>

#include <atomic>

const char *const kVirtualMonitorDescription = "Vornix Virtual Monitor Assistant V4";

namespace {
QVariant readValue(SettingsFile file, const char *key, const QVariant &fallback)
{
    QSettings settings(settingsfiles::path(file), QSettings::IniFormat);
    return settings.value(QLatin1String(key), fallback);
}
} // namespace

QString readClientName() { return readValue(SettingsFile::Palvento, "client_name", QString()).toString(); }
void writeClientName(const QString &name)
{
    QSettings settings(settingsfiles::path(SettingsFile::Palvento), QSettings::IniFormat);
    settings.setValue(QStringLiteral("client_name"), name);
}
int readAspectRatio() { return readValue(SettingsFile::Palvento, "AspectRatio", 0).toInt(); }
// The fallback covers a missing key only; text that is no number reads as 0.
int getHardwareEncode() { return readValue(SettingsFile::Settings, "HardwareEncode", QStringLiteral("1")).toInt(); }
int getExtendScreenEnable()
{
    const int saved = readValue(SettingsFile::Settings, "extend_screen_enable", QStringLiteral("0")).toInt();
    if (saved == 0 || platform::desktopCapabilities().extendedScreen)
        return saved;
    // The desktop portal shows real outputs only: a virtual monitor would be cast
    // black. The saved choice stays for the next X11 session.
    static std::atomic<bool> said{false};
    // exchange() returns the old value, so just one caller logs this, even with several threads.
    if (!said.exchange(true))
        QLOG_INFO() << "the extended screen is not available on a Wayland desktop: the whole screen is cast";
    return 0;
}

// Without a matching device the arguments stay untouched and the result is 0 all the same, so
// callers set them beforehand. With several matches the last one counts.
int getVirtualMonitorGeometry(int &width, int &height, int &left, int &top)
{
    const QList<platform::DisplayDevice> devices = platform::displayDevices();
    for (const platform::DisplayDevice &d : devices) {
        if (d.description != QLatin1String(kVirtualMonitorDescription))
            continue;
        width = d.width;
        height = d.height;
        left = d.left;
        top = d.top;
    }
    return 0;
}

bool isVirtualMonitorOnPrimary()
{
    int w = 0, h = 0, l = 0, t = 0;
    getVirtualMonitorGeometry(w, h, l, t);
    // Still zero: no virtual monitor was found, which counts as being on the primary.
    if (w <= 0 || h <= 0)
        return true;
    // The first device that is not the virtual one serves as primary. With it at 0,0, a virtual
    // monitor at 1920,0 gives false, one at 0,0 true.
    int primaryLeft = 0, primaryTop = 0;
    const QList<platform::DisplayDevice> devices = platform::displayDevices();
    for (const platform::DisplayDevice &d : devices) {
        if (d.description == QLatin1String(kVirtualMonitorDescription))
            continue;
        primaryLeft = d.left;
        primaryTop = d.top;
        break;
    }
    return l == primaryLeft && t == primaryTop;
}
