#pragma once
#include "platform/windowhandle.h"

#include <QRect>
#include <QSize>
#include <QString>

class IScreenEncoder;
class IScreenGrabber;

// Capture back-ends the frame pipeline chooses between.
enum class CaptureBackend {
    ScreenCopy,     // copies of the screen contents (whole screen or a window's area), always present
    VirtualDisplay, // pictures of the virtual display
    Window,         // one top-level window
    ChangeDriven,   // whole-screen capture that delivers a picture only when the screen changed
    Portal,         // the cast's desktop-portal stream (Wayland): the screen or one window
};

// One grabber to make. Where it captures is decided with its kind (chooseGrabber), so
// the machine only builds what it is asked for.
struct GrabberSpec
{
    CaptureBackend kind = CaptureBackend::ScreenCopy;
    platform::WindowHandle target = 0;
    bool desktop = true; // the target stands for the whole screen
    QRect area;          // plain capture of the desktop: the screen to capture (empty: all of it)
    int duplicationOutput = 1; // change-driven capture: 1 the primary, 2 the extended screen
};

// Everything the frame pipeline needs from the machine besides its socket: capture
// back-ends, encoders, window state and the virtual display. One object is shared by
// every pipeline; the casting code gets the real one, tests their own.
class IPipelineEnvironment
{
public:
    virtual ~IPipelineEnvironment() = default;

    // The window that stands for the whole screen.
    virtual platform::WindowHandle desktopWindow() = 0;

    // A new back-end as specified, or null when it cannot be created.
    virtual IScreenGrabber *createGrabber(const GrabberSpec &spec) = 0;
    virtual bool isDuplicationAvailable() = 0;
    // On a desktop whose screen only the desktop portal gives (Wayland): true, and
    // the only back-end made here is the one of the cast's portal stream.
    virtual bool screenOnlyThroughPortal() { return false; }
    virtual bool isVirtualDisplayOpen() = 0;
    // Once a grabber failed on this machine, every later pipeline uses plain capture.
    virtual bool captureFailedBefore() = 0;
    virtual void noteCaptureFailed() = 0;

    // The hardware encoder when the machine has one, else null.
    virtual IScreenEncoder *createHardwareEncoder() = 0;
    virtual IScreenEncoder *createSoftwareEncoder() = 0;

    virtual bool isWindow(platform::WindowHandle window) = 0;
    // Neither minimised nor hidden.
    virtual bool isWindowShown(platform::WindowHandle window) = 0;
    // Picture size for the target: the screen for the desktop window (the virtual
    // monitor in extend mode with several monitors), the window's rectangle otherwise.
    virtual QSize windowSize(platform::WindowHandle window) = 0;
    virtual QSize primaryScreenSize() = 0;
    // The screen a desktop picture shows: the virtual monitor in extend mode with
    // several monitors, else the primary (empty when unknown).
    virtual QRect desktopArea() = 0;
    virtual QString processName(platform::WindowHandle window) = 0;
    // The full-screen slideshow of a presentation program, or 0.
    virtual platform::WindowHandle findSlideShowWindow() = 0;

    // Extended screen: the virtual monitor.
    virtual void createVirtualMonitor() = 0;
    virtual void destroyVirtualMonitor() = 0;
    virtual void setVirtualMonitorResolution(int width, int height) = 0;
    virtual void cancelVirtualMonitorWait() = 0;
};
