#pragma once
#include "sender/defaultpipelineenvironment.h"

// The machine on a Wayland desktop: the screen, or the one window the user picked in
// the desktop's chooser, comes from the cast's portal stream. The stream's PipeWire
// node stands for the window handle; the stream ending is the window closing. The
// X11 back-ends are never used here: they would cast black.
class PortalPipelineEnvironment : public DefaultPipelineEnvironment
{
public:
    static PortalPipelineEnvironment *instance();

    IScreenGrabber *createGrabber(const GrabberSpec &spec) override;
    bool screenOnlyThroughPortal() override { return true; }
    bool isDuplicationAvailable() override { return false; }
    bool isWindow(platform::WindowHandle window) override;
    bool isWindowShown(platform::WindowHandle window) override;
    QSize windowSize(platform::WindowHandle window) override;
    QSize primaryScreenSize() override;
    QString processName(platform::WindowHandle window) override;
    platform::WindowHandle findSlideShowWindow() override { return 0; }
};
