/*
 * Keeps the outputs, pointer and shape that simulated devices show, together with flags for what
 * has changed since a device last took it. Setters store new content and raise flags; a device's
 * acquire reads and lowers them under the same mutex. factory() hands out devices that share this
 * scene, and the counters let a test see how the devices were used. Setters that take an output
 * index ignore one that is out of range.
 */
#include "doubles/simulatedduplicationscene.h"

#include "doubles/simulatedduplicationdevice.h"

namespace platform {

std::shared_ptr<SimulatedDuplicationScene> SimulatedDuplicationScene::create()
{
    // The constructor is private, so std::make_shared could not call it. The object has to be
    // owned by a shared_ptr because factory() calls shared_from_this().
    return std::shared_ptr<SimulatedDuplicationScene>(new SimulatedDuplicationScene);
}

void SimulatedDuplicationScene::setOutputs(const QList<DuplicationOutput> &list)
{
    QMutexLocker lock(&mutex);
    // Queued results, held flags and pending changes of the former outputs go with them.
    outputs.clear();
    for (const DuplicationOutput &desc : list) {
        OutputState state;
        state.desc = desc;
        // A half turn keeps width and height, so only the quarter turns swap them.
        const bool turned = desc.rotation == int(DuplicationRotation::Rotate90)
            || desc.rotation == int(DuplicationRotation::Rotate270);
        const QSize size = turned ? desc.desktopRect.size().transposed() : desc.desktopRect.size();
        state.image = QImage(size, QImage::Format_ARGB32);
        state.image.fill(Qt::black);
        state.dirty = true;
        state.shapePending = !shape.isEmpty();
        outputs.push_back(state);
    }
}

void SimulatedDuplicationScene::setImage(int output, const QImage &image)
{
    QMutexLocker lock(&mutex);
    if (output < 0 || output >= outputs.size())
        return;
    outputs[output].image = image.convertToFormat(QImage::Format_ARGB32);
    outputs[output].dirty = true;
    outputs[output].wholeDirty = true;
    // Rectangles gathered earlier are pointless once the whole image counts as changed.
    outputs[output].dirtyRects.clear();
}

void SimulatedDuplicationScene::setImage(int output, const QImage &image, const QVector<QRect> &changed)
{
    QMutexLocker lock(&mutex);
    if (output < 0 || output >= outputs.size())
        return;
    OutputState &o = outputs[output];
    o.image = image.convertToFormat(QImage::Format_ARGB32);
    o.dirty = true;
    // A whole-image change that no device has taken yet must not be narrowed to a few rectangles.
    // Otherwise they add up: two calls with one rectangle each before an acquire hand out both.
    if (!o.wholeDirty)
        o.dirtyRects += changed;
}

void SimulatedDuplicationScene::setPointer(const QPoint &desktopPosition, bool visible)
{
    QMutexLocker lock(&mutex);
    pointer = desktopPosition;
    pointerVisible = visible;
    // Each output reports the pointer relative to itself, so the one it left needs the update as
    // much as the one it entered.
    for (OutputState &o : outputs)
        o.pointerChanged = true;
}

void SimulatedDuplicationScene::setPointerShape(const PointerShapeInfo &info,
                                                const QByteArray &bytes)
{
    QMutexLocker lock(&mutex);
    shapeInfo = info;
    shape = bytes;
    for (OutputState &o : outputs)
        o.shapePending = true;
}

void SimulatedDuplicationScene::queueResult(int output, DuplicationResult result)
{
    QMutexLocker lock(&mutex);
    if (output >= 0 && output < outputs.size())
        outputs[output].queued << result;
}

DuplicationDeviceFactory SimulatedDuplicationScene::factory()
{
    // A weak reference, so a stored factory does not keep the scene alive. Once the scene is gone
    // the factory returns null; a device already made holds its own strong reference.
    std::weak_ptr<SimulatedDuplicationScene> weak = shared_from_this();
    return [weak]() -> std::unique_ptr<IDuplicationDevice> {
        auto scene = weak.lock();
        if (!scene)
            return nullptr;
        {
            QMutexLocker lock(&scene->mutex);
            ++scene->created;
            // A new device starts with a full frame of every output and the pointer.
            for (OutputState &o : scene->outputs) {
                o.dirty = true;
                // A frame still held through a replaced device would otherwise make the new
                // device's first acquire an InvalidCall.
                o.held = false;
                o.pointerChanged = true;
                o.shapePending = !scene->shape.isEmpty();
            }
        }
        return std::unique_ptr<IDuplicationDevice>(new SimulatedDuplicationDevice(scene));
    };
}

int SimulatedDuplicationScene::devicesCreated() const
{
    QMutexLocker lock(&mutex);
    return created;
}

int SimulatedDuplicationScene::acquireCalls() const
{
    QMutexLocker lock(&mutex);
    return acquires;
}

int SimulatedDuplicationScene::heldFrames() const
{
    QMutexLocker lock(&mutex);
    int held = 0;
    for (const OutputState &o : outputs)
        held += o.held ? 1 : 0;
    return held;
}

} // namespace platform
