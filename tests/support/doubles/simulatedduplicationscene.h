#pragma once
#include "platform/capture/duplicationdevice.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QVector>

#include <memory>

namespace platform {

// What a simulated duplication device shows: outputs with their images (in
// each output's own orientation, as the hardware hands them out), the
// pointer, and results to hand out in place of frames. Tests drive it; the
// devices made by factory() read it. Shared by every device made from it, so
// it outlives a device that its user replaces.
class SimulatedDuplicationScene : public std::enable_shared_from_this<SimulatedDuplicationScene>
{
public:
    static std::shared_ptr<SimulatedDuplicationScene> create();

    void setOutputs(const QList<DuplicationOutput> &outputs);
    // The image must be the output's size, turned by its rotation (a 90 degree
    // output of 1080x1920 desktop pixels hands out 1920x1080 images).
    void setImage(int output, const QImage &image);
    // The same, telling the device which parts changed (output coordinates), as
    // a device that tracks damage does.
    void setImage(int output, const QImage &image, const QVector<QRect> &changed);
    void setPointer(const QPoint &desktopPosition, bool visible);
    void setPointerShape(const PointerShapeInfo &info, const QByteArray &shape);
    // The next acquire on that output returns result instead of a frame.
    void queueResult(int output, DuplicationResult result);

    DuplicationDeviceFactory factory();

    int devicesCreated() const;
    int acquireCalls() const;
    int heldFrames() const;

    // Used by the devices.
    struct OutputState
    {
        DuplicationOutput desc;
        QImage image;
        bool dirty = false;
        bool wholeDirty = true;     // the changed parts are not known
        QVector<QRect> dirtyRects;  // else these
        bool pointerChanged = false;
        bool shapePending = false;
        bool held = false;
        QList<DuplicationResult> queued;
    };
    mutable QMutex mutex;
    QVector<OutputState> outputs;
    QPoint pointer;
    bool pointerVisible = false;
    PointerShapeInfo shapeInfo;
    QByteArray shape;
    int created = 0;
    int acquires = 0;
    quint64 clock = 0;

private:
    SimulatedDuplicationScene() = default;
};

} // namespace platform
