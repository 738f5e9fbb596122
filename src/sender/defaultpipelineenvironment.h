#pragma once
#include "sender/ipipelineenvironment.h"

#include <QRect>

// The machine the client runs on: the X11 capture back-ends and window queries,
// FFEncoder (no hardware encoder on this platform yet), screen sizes from the display
// queries.
class DefaultPipelineEnvironment : public IPipelineEnvironment
{
public:
    // The process-wide instance.
    static DefaultPipelineEnvironment *instance();

    platform::WindowHandle desktopWindow() override;
    IScreenGrabber *createGrabber(CaptureBackend kind, platform::WindowHandle target) override;
    bool isDuplicationAvailable() override;
    bool isVirtualDisplayOpen() override { return false; }
    IScreenEncoder *createHardwareEncoder() override { return nullptr; }
    IScreenEncoder *createSoftwareEncoder() override;
    bool isWindow(platform::WindowHandle window) override;
    bool isWindowShown(platform::WindowHandle window) override;
    QSize windowSize(platform::WindowHandle window) override;
    QSize primaryScreenSize() override;
    QString processName(platform::WindowHandle window) override;
    platform::WindowHandle findSlideShowWindow() override;
    void createVirtualMonitor() override {}
    void destroyVirtualMonitor() override {}
    void setVirtualMonitorResolution(int, int) override {}
    void cancelVirtualMonitorWait() override {}

private:
    QRect primaryScreen();
};
