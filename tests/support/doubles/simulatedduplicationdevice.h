#pragma once
#include "platform/capture/duplicationdevice.h"

#include <QImage>

#include <memory>

namespace platform {

class SimulatedDuplicationScene;

// A duplication device that hands out what its scene shows. Acquiring never
// waits: nothing new in the scene is an immediate time-out.
class SimulatedDuplicationDevice : public IDuplicationDevice
{
public:
    explicit SimulatedDuplicationDevice(std::shared_ptr<SimulatedDuplicationScene> scene);

    QList<DuplicationOutput> outputs() override;
    DuplicationResult acquireNextFrame(int output, int timeoutMs, DuplicationFrameInfo *info,
                                       DuplicationSurface *surface) override;
    DuplicationResult getFramePointerShape(int output, int bufferSize, unsigned char *buffer,
                                           int *required, PointerShapeInfo *info) override;
    DuplicationResult releaseFrame(int output) override;

private:
    std::shared_ptr<SimulatedDuplicationScene> m_scene;
    QImage m_frame[8]; // the held image per output stays valid until release
};

} // namespace platform
