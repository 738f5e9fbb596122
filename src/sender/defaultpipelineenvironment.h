#pragma once
#include "sender/ipipelineenvironment.h"

#include <QAtomicInt>
#include <QRect>

// The machine the client runs on: the X11 capture back-ends and window queries,
// the Quick Sync encoder where the probe finds it, else FFEncoder, the virtual monitor, screen sizes from the display
// queries.
class DefaultPipelineEnvironment : public IPipelineEnvironment
{
public:
    // The process-wide instance.
    static DefaultPipelineEnvironment *instance();

    platform::WindowHandle desktopWindow() override;
    IScreenGrabber *createGrabber(const GrabberSpec &spec) override;
    bool isDuplicationAvailable() override;
    bool isVirtualDisplayOpen() override;
    bool captureFailedBefore() override;
    void noteCaptureFailed() override;
    IScreenEncoder *createHardwareEncoder() override;
    IScreenEncoder *createSoftwareEncoder() override;
    bool isWindow(platform::WindowHandle window) override;
    bool isWindowShown(platform::WindowHandle window) override;
    QSize windowSize(platform::WindowHandle window) override;
    QSize primaryScreenSize() override;
    QRect desktopArea() override;
    QString processName(platform::WindowHandle window) override;
    platform::WindowHandle findSlideShowWindow() override;
    void createVirtualMonitor() override;
    void destroyVirtualMonitor() override;
    void setVirtualMonitorResolution(int width, int height) override;
    void cancelVirtualMonitorWait() override;

private:
    QRect primaryScreen();

    QAtomicInt m_captureFailed{0};
};
