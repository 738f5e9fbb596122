#pragma once
#include "sender/ipipelineenvironment.h"

#include <QRect>

#include <memory>

class IScreenGrabber;

// What the grabber choice looks at. The pipeline fills it in from its own state and
// the machine's; nothing in the choice reads settings or asks the machine itself.
struct CaptureSituation
{
    // The desktop shows its screen only through the cast's portal stream (Wayland):
    // nothing else is asked, since the other back-ends would capture black.
    bool portalOnly = false;
    platform::WindowHandle target = 0;
    bool targetIsDesktop = true;
    bool extendMode = false;              // the extended screen is on
    bool virtualMonitorOnPrimary = true;  // ... and stands in the primary's place
    bool virtualDisplayOpen = false;      // pictures come from the virtual display
    bool duplicationAvailable = false;    // change-driven capture works here
    bool captureFailedBefore = false;     // a grabber failed earlier on this machine
    QRect desktopArea;                    // the screen a desktop picture shows
};

// The back-end for the situation.
CaptureBackend chooseCaptureBackend(const CaptureSituation &situation);
// How a back-end of that kind is made for the situation.
GrabberSpec grabberSpec(CaptureBackend kind, const CaptureSituation &situation);

struct ChosenGrabber
{
    CaptureBackend kind = CaptureBackend::ScreenCopy;
    std::unique_ptr<IScreenGrabber> grabber; // null: the machine could not make it
};

// The grabber for the situation, made by the machine. Change-driven capture has no
// picture of a screen that does not change, so its first picture comes from one
// plain capture of the same screen. A portal cast whose stream is gone (the chooser
// was cancelled, the start failed, the desktop ended it) gets no grabber, never
// another back-end.
ChosenGrabber chooseGrabber(const CaptureSituation &situation, IPipelineEnvironment &env);
