#pragma once
#include "platform/capture/duplicationdevice.h"

#include <memory>

namespace platform {

// Desktop duplication on X11: XDamage on the root window tells which outputs
// changed (no damage and no pointer change within the time-out is "no new
// frame"), MIT-SHM reads them, XFixes gives the pointer shape, XRandR the
// outputs. X11 shows every output upright, so rotation is always identity.
class X11DuplicationDevice : public IDuplicationDevice
{
public:
    X11DuplicationDevice();
    ~X11DuplicationDevice() override;

    // False when the display or one of the extensions is missing.
    bool isValid() const;

    QList<DuplicationOutput> outputs() override;
    DuplicationResult acquireNextFrame(int output, int timeoutMs, DuplicationFrameInfo *info,
                                       DuplicationSurface *surface) override;
    DuplicationResult getFramePointerShape(int output, int bufferSize, unsigned char *buffer,
                                           int *required, PointerShapeInfo *info) override;
    DuplicationResult releaseFrame(int output) override;
    // The output's shared segment (or its copy where SHM cannot be used) is written
    // only by the read of an acquire that found a change.
    bool surfacesOutliveRelease() const override { return true; }

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
