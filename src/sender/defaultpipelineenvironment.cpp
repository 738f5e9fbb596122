#include "sender/defaultpipelineenvironment.h"

#include "platform/display/displaydevices.h"
#include "sender/encoder/ffencoder.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"

DefaultPipelineEnvironment *DefaultPipelineEnvironment::instance()
{
    static DefaultPipelineEnvironment env;
    return &env;
}

IScreenGrabber *DefaultPipelineEnvironment::createGrabber(CaptureBackend kind, platform::WindowHandle target)
{
    Q_UNUSED(target);
    QLOG_WARN() << "no capture back-end" << int(kind) << "on this build";
    return nullptr;
}

bool DefaultPipelineEnvironment::isDuplicationAvailable() { return false; }

IScreenEncoder *DefaultPipelineEnvironment::createSoftwareEncoder() { return new FFEncoder; }

bool DefaultPipelineEnvironment::isWindow(platform::WindowHandle window) { return window == desktopWindow(); }

bool DefaultPipelineEnvironment::isWindowShown(platform::WindowHandle window) { return isWindow(window); }

QSize DefaultPipelineEnvironment::primaryScreenSize()
{
    const QList<platform::DisplayDevice> devices = platform::displayDevices();
    for (const platform::DisplayDevice &d : devices) {
        if (d.primary)
            return QSize(d.width, d.height);
    }
    for (const platform::DisplayDevice &d : devices) {
        if (d.description != QLatin1String(kVirtualMonitorDescription))
            return QSize(d.width, d.height);
    }
    return QSize();
}

QSize DefaultPipelineEnvironment::windowSize(platform::WindowHandle window)
{
    if (window != desktopWindow())
        return QSize();
    if (getExtendScreenEnable() && platform::displayDevices().size() > 1) {
        int w = 0, h = 0, l = 0, t = 0;
        getVirtualMonitorGeometry(w, h, l, t);
        return QSize(w, h);
    }
    return primaryScreenSize();
}

QString DefaultPipelineEnvironment::processName(platform::WindowHandle window)
{
    Q_UNUSED(window);
    return QString();
}
