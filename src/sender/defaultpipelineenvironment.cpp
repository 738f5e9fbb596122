/*
 * Answers the casting pipeline's questions about this machine and creates its grabbers and
 * encoders. Sizes and window facts are queried anew on each call; the one thing remembered here is
 * that a capture has failed. Window handle 0 and the desktop window both stand for the whole
 * screen, so the window methods treat them alike before asking the window catalog. Grabbers and
 * encoders are made with new and belong to the caller, who must expect null from createGrabber and
 * createHardwareEncoder.
 */
#include "sender/defaultpipelineenvironment.h"

#include "platform/capture/duplicationdevice.h"
#include "platform/desktopcapabilities.h"
#include "platform/display/displaydevices.h"
#include "platform/proc/processes.h"
#include "platform/window/windowcatalog.h"
#include "sender/capture/desktop_dccapture.h"
#include "sender/capture/desktop_dxgicapture.h"
#include "sender/capture/desktop_pwcapture.h"
#include "sender/encoder/ffencoder.h"
#include "sender/encoder/qsvencoder.h"
#include "sender/portalpipelineenvironment.h"
#include "sender/vmonitor/desktop_excapture.h"
#include "sender/vmonitor/desktop_virtual_monitor_manager.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"

DefaultPipelineEnvironment *DefaultPipelineEnvironment::instance()
{
    // A Wayland desktop shows its screen only through the cast's portal stream.
    if (platform::desktopCapabilities().screen == platform::ScreenSource::Portal)
        return PortalPipelineEnvironment::instance();
    // Constructed on the first call that gets here; the language makes that safe when several
    // threads call at once.
    static DefaultPipelineEnvironment env;
    return &env;
}

platform::WindowHandle DefaultPipelineEnvironment::desktopWindow() { return platform::windowCatalog()->desktopWindow(); }

IScreenGrabber *DefaultPipelineEnvironment::createGrabber(const GrabberSpec &spec)
{
    switch (spec.kind) {
    case CaptureBackend::ScreenCopy:
        if (!spec.desktop)
            return new desktop_dccapture(spec.target);
        // An empty area means the desktop window without a cut-out; otherwise just that rectangle
        // is captured.
        return spec.area.isEmpty() ? new desktop_dccapture(desktopWindow())
                                   : new desktop_dccapture(desktopWindow(), spec.area);
    case CaptureBackend::Window:
        return new desktop_pwcapture(spec.target);
    case CaptureBackend::ChangeDriven:
        return new desktop_dxgicapture(desktopWindow(), spec.duplicationOutput);
    case CaptureBackend::VirtualDisplay:
        // This back-end needs the open device. Without one the case falls through to the warning
        // and returns null.
        if (MonitorDevice *device = desktop_virtual_monitor_manager::device())
            return new desktop_excapture(device);
        break;
    case CaptureBackend::Portal:
        break; // no portal stream outside a Wayland desktop
    }
    QLOG_WARN() << "no capture back-end" << int(spec.kind) << "on this machine";
    return nullptr;
}

bool DefaultPipelineEnvironment::captureFailedBefore() { return m_captureFailed.loadAcquire() != 0; }

// Nothing in this class resets the flag, so one failure steers the grabber choice for the rest of
// the process, in later casts too.
void DefaultPipelineEnvironment::noteCaptureFailed() { m_captureFailed.storeRelease(1); }

QRect DefaultPipelineEnvironment::desktopArea()
{
    if (getExtendScreenEnable() && platform::displayDevices().size() > 1) {
        int w = 0, h = 0, l = 0, t = 0;
        getVirtualMonitorGeometry(w, h, l, t);
        // A virtual monitor that reports no size yet must not yield an empty area; the primary
        // screen is used instead.
        if (w > 0 && h > 0)
            return QRect(l, t, w, h);
    }
    return primaryScreen();
}

bool DefaultPipelineEnvironment::isDuplicationAvailable() { return platform::isDuplicationAvailable(); }

IScreenEncoder *DefaultPipelineEnvironment::createSoftwareEncoder() { return new FFEncoder; }

IScreenEncoder *DefaultPipelineEnvironment::createHardwareEncoder()
{
    // Null tells the caller to go on with the software encoder.
    return isQsvAvailable() ? new QSVEncoder : nullptr;
}

bool DefaultPipelineEnvironment::isVirtualDisplayOpen() { return desktop_virtual_monitor_manager::device() != nullptr; }

void DefaultPipelineEnvironment::createVirtualMonitor() { desktop_virtual_monitor_manager::createVirtualMonitor(); }

void DefaultPipelineEnvironment::destroyVirtualMonitor() { desktop_virtual_monitor_manager::destroyVirtualMonitor(); }

void DefaultPipelineEnvironment::setVirtualMonitorResolution(int width, int height)
{
    desktop_virtual_monitor_manager::setVirtualMonitorResolution(width, height);
}

void DefaultPipelineEnvironment::cancelVirtualMonitorWait() { desktop_virtual_monitor_manager::cancelVirtualMonitorWait(); }

bool DefaultPipelineEnvironment::isWindow(platform::WindowHandle window)
{
    return window == 0 || window == desktopWindow() || platform::windowCatalog()->isWindow(window, platform::kWindowQueryMs);
}

bool DefaultPipelineEnvironment::isWindowShown(platform::WindowHandle window)
{
    if (window == 0 || window == desktopWindow())
        return true;
    platform::WindowFacts facts;
    // A query that fails counts as not shown: the pipeline then skips passes for the window but
    // does not end the cast, which is left to isWindow.
    if (platform::windowCatalog()->facts(window, &facts, platform::kWindowQueryMs) != platform::QueryStatus::Ok)
        return false;
    return facts.viewable && !facts.minimised;
}

QRect DefaultPipelineEnvironment::primaryScreen()
{
    const QList<platform::DisplayDevice> devices = platform::displayDevices();
    for (const platform::DisplayDevice &d : devices) {
        if (d.primary)
            return QRect(d.left, d.top, d.width, d.height);
    }
    // No display is marked primary: take the first real one, since the virtual monitor would show
    // the extended desktop instead of the user's screen.
    for (const platform::DisplayDevice &d : devices) {
        if (d.description != QLatin1String(kVirtualMonitorDescription))
            return QRect(d.left, d.top, d.width, d.height);
    }
    return QRect();
}

QSize DefaultPipelineEnvironment::primaryScreenSize() { return primaryScreen().size(); }

QSize DefaultPipelineEnvironment::windowSize(platform::WindowHandle window)
{
    if (window != 0 && window != desktopWindow()) {
        QRect geometry;
        // The status is not looked at: if geometry stays unfilled the size is 0 x 0, which the
        // frame loop takes as "try again shortly".
        platform::windowCatalog()->geometry(window, &geometry, platform::kWindowQueryMs);
        return geometry.size();
    }
    if (getExtendScreenEnable() && platform::displayDevices().size() > 1) {
        int w = 0, h = 0, l = 0, t = 0;
        getVirtualMonitorGeometry(w, h, l, t);
        return QSize(w, h);
    }
    return primaryScreenSize();
}

QString DefaultPipelineEnvironment::processName(platform::WindowHandle window)
{
    const qint64 pid = platform::windowCatalog()->processId(window, platform::kWindowQueryMs);
    return pid > 0 ? platform::processName(int(pid)) : QString();
}

// A slideshow is recognised by two signs together: the active window belongs to one of three
// programs, and it covers the primary screen exactly. On a 1920 x 1080 screen a window of 1920 x
// 1040 is still the editor and gives 0.
platform::WindowHandle DefaultPipelineEnvironment::findSlideShowWindow()
{
    const platform::WindowHandle active = platform::windowCatalog()->activeWindow(platform::kWindowQueryMs);
    if (!active)
        return 0;
    const QString exe = processName(active);
    if (exe != QLatin1String("wpp.exe") && exe != QLatin1String("POWERPNT.EXE") && exe != QLatin1String("wps.exe"))
        return 0;
    const QSize screen = primaryScreenSize();
    QRect geometry;
    platform::windowCatalog()->geometry(active, &geometry, platform::kWindowQueryMs);
    return geometry == QRect(QPoint(0, 0), screen) ? active : 0;
}
