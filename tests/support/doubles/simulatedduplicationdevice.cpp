/*
 * Turns the flags and images of a shared scene into frames, pointer updates and pointer shapes. A
 * caller acquires an output, may then fetch the pointer shape, and releases the output before
 * acquiring it again. The pending-change flags live in the scene and are used up here, while the
 * pixels handed out are kept in this object. Calls take the scene's mutex, so a test can change
 * the scene from another thread.
 */
#include "doubles/simulatedduplicationdevice.h"

#include "doubles/simulatedduplicationscene.h"

#include <cstring>

namespace platform {

SimulatedDuplicationDevice::SimulatedDuplicationDevice(
    std::shared_ptr<SimulatedDuplicationScene> scene)
    : m_scene(std::move(scene))
{
}

QList<DuplicationOutput> SimulatedDuplicationDevice::outputs()
{
    QMutexLocker lock(&m_scene->mutex);
    QList<DuplicationOutput> list;
    for (const auto &o : m_scene->outputs)
        list << o.desc;
    return list;
}

DuplicationResult SimulatedDuplicationDevice::acquireNextFrame(int output, int, DuplicationFrameInfo *info,
                                                               DuplicationSurface *surface)
{
    QMutexLocker lock(&m_scene->mutex);
    ++m_scene->acquires;
    // The limit of 8 is the length of m_frame. Refused calls have already been counted in
    // acquires.
    if (output < 0 || output >= m_scene->outputs.size() || output >= 8 || !info || !surface)
        return DuplicationResult::InvalidCall;
    auto &o = m_scene->outputs[output];
    if (o.held)
        return DuplicationResult::InvalidCall;
    // A queued result leaves info, surface and the pending changes alone and holds nothing. With
    // one result queued on a dirty output, the first acquire returns that result and the second
    // the frame.
    if (!o.queued.isEmpty())
        return o.queued.takeFirst();
    if (!o.dirty && !o.pointerChanged && !o.shapePending)
        return DuplicationResult::WaitTimeout;

    *info = DuplicationFrameInfo{};
    // Positions are relative to the output: a pointer at (2000, 100) on an output starting at
    // (1920, 0) is reported as (80, 100).
    if (o.pointerChanged || o.shapePending) {
        info->lastMouseUpdateTime = ++m_scene->clock;
        info->pointerPosition = m_scene->pointer - o.desc.desktopRect.topLeft();
        info->pointerVisible = m_scene->pointerVisible;
    }
    if (o.shapePending)
        info->pointerShapeBufferSize = m_scene->shape.size();
    // Must be read before the flags are cleared below. After a first frame, a pointer-only update
    // reports known rectangles and an empty list.
    info->dirtyRectsKnown = !o.wholeDirty;
    if (o.dirty)
        info->dirtyRects = o.dirtyRects;
    o.wholeDirty = false;
    o.dirtyRects.clear();
    o.dirty = false;
    o.pointerChanged = false;
    o.held = true;

    // The copy shares its pixels with the scene's image, and constBits() does not detach it. A
    // later setImage() replaces the scene's image only, so surface->pixels stays valid.
    m_frame[output] = o.image;
    surface->pixels = m_frame[output].constBits();
    surface->width = m_frame[output].width();
    surface->height = m_frame[output].height();
    surface->pitch = int(m_frame[output].bytesPerLine());
    return DuplicationResult::Ok;
}

DuplicationResult SimulatedDuplicationDevice::getFramePointerShape(int output, int bufferSize,
                                                                   unsigned char *buffer,
                                                                   int *required,
                                                                   PointerShapeInfo *info)
{
    QMutexLocker lock(&m_scene->mutex);
    if (output < 0 || output >= m_scene->outputs.size() || !required || !info)
        return DuplicationResult::InvalidCall;
    auto &o = m_scene->outputs[output];
    *info = PointerShapeInfo{};
    *required = 0;
    if (!o.shapePending)
        return DuplicationResult::Ok;
    *required = m_scene->shape.size();
    // shapePending stays set, so the caller can retry with a buffer of *required bytes.
    if (bufferSize < m_scene->shape.size() || !buffer)
        return DuplicationResult::MoreData;
    std::memcpy(buffer, m_scene->shape.constData(), size_t(m_scene->shape.size()));
    *info = m_scene->shapeInfo;
    o.shapePending = false;
    return DuplicationResult::Ok;
}

DuplicationResult SimulatedDuplicationDevice::releaseFrame(int output)
{
    QMutexLocker lock(&m_scene->mutex);
    if (output < 0 || output >= m_scene->outputs.size())
        return DuplicationResult::InvalidCall;
    auto &o = m_scene->outputs[output];
    if (!o.held)
        return DuplicationResult::InvalidCall;
    o.held = false;
    // Drops the pixels, so surface->pixels must not be used after this.
    m_frame[output] = QImage();
    return DuplicationResult::Ok;
}

} // namespace platform
