/*
 * Produces desktop pictures from a duplication device in two ways: CopyOutputs() composes the
 * selected outputs into the caller's memory, while HoldOutput() gives out the surface of a single
 * output. Both acquire through AcquireOutputFrame(), which also keeps the pointer's shape and
 * position in m_pointer. m_change collects the differing areas until takeChange() empties it.
 * Since the pointer is drawn into the picture, its last place counts as changed too, and in a held
 * surface the pixels under it must go back before the next acquire.
 */
#include "sender/capture/dxgimanager.h"

#include "shell/logging/qslog.h"

#include <QImage>
#include <QPainter>

#include <cstring>

using platform::DuplicationResult;

namespace {
constexpr int kFrameTimeoutMs = 200;
// A larger shape is ignored and the earlier one stays in use. A monochrome shape counts both its
// masks in the height, so its pointer can have at most 64 rows.
constexpr int kMaxPointerSide = 128;
} // namespace

DXGIManager::DXGIManager() = default;
DXGIManager::~DXGIManager() = default;

int DXGIManager::SelectSource(int source)
{
    m_source = source;
    return 0;
}

// Runs on first use and sets m_initialized only on success, so a later call tries again after a
// failure. The output list is read once and not refreshed.
DuplicationResult DXGIManager::Initialize()
{
    if (m_initialized)
        return DuplicationResult::Ok;
    m_device = platform::createDuplicationDevice();
    if (!m_device)
        return DuplicationResult::Failed;
    m_outputs = m_device->outputs();
    m_initialized = true;
    return DuplicationResult::Ok;
}

// Gives indices into m_outputs: all of them for SOURCE_ALL, else the first match. With a primary
// output followed by two others, SOURCE_SECONDARY gives index 1 alone. The list is empty when
// nothing matches.
QList<int> DXGIManager::GetSelectedOutputs() const
{
    QList<int> selected;
    for (int i = 0; i < m_outputs.size(); ++i) {
        const bool primary = m_outputs[i].primary;
        if (m_source == SOURCE_ALL) {
            selected << i;
        } else if ((m_source == SOURCE_PRIMARY && primary)
                   || (m_source == SOURCE_SECONDARY && !primary)) {
            selected << i;
            break;
        }
    }
    return selected;
}

// Unites the selected outputs in desktop coordinates: 1920x1080 at (0, 0) and 1280x1024 at (1920,
// 0) give 3200x1080. Ok can come with an empty rectangle, so callers test for that themselves.
DuplicationResult DXGIManager::GetOutputRect(QRect *rect)
{
    *rect = QRect();
    const DuplicationResult init = Initialize();
    if (init != DuplicationResult::Ok)
        return init;
    QRect all;
    for (int i : GetSelectedOutputs())
        all = all.united(m_outputs[i].desktopRect);
    *rect = all;
    return DuplicationResult::Ok;
}

FrameChange DXGIManager::takeChange()
{
    FrameChange change = m_change;
    m_change = FrameChange::nothing();
    return change;
}

// Waits for the next frame of one output, then updates m_pointer in two steps: a new shape
// replaces the stored one, and a mouse update moves it. After Ok the frame is the caller's to
// release.
DuplicationResult DXGIManager::AcquireOutputFrame(int output, platform::DuplicationSurface *surface,
                                                  platform::DuplicationFrameInfo *frameInfo)
{
    platform::DuplicationFrameInfo &frame = *frameInfo;
    frame = platform::DuplicationFrameInfo{};
    DuplicationResult result = m_device->acquireNextFrame(output, kFrameTimeoutMs, &frame, surface);
    if (result != DuplicationResult::Ok)
        return result;

    std::vector<unsigned char> shape(size_t(std::max(frame.pointerShapeBufferSize, 0)));
    platform::PointerShapeInfo shapeInfo;
    int required = 0;
    result = m_device->getFramePointerShape(output, int(shape.size()), shape.data(), &required,
                                            &shapeInfo);
    // The size from the frame is a first guess: if the device wants more room, it says how much in
    // required and the shape is fetched again.
    if (result == DuplicationResult::MoreData && required > 0) {
        shape.assign(size_t(required), 0);
        result = m_device->getFramePointerShape(output, int(shape.size()), shape.data(),
                                                &required, &shapeInfo);
    }
    if (result != DuplicationResult::Ok)
        return result;

    const bool known = shapeInfo.type == int(platform::PointerShapeType::Monochrome)
        || shapeInfo.type == int(platform::PointerShapeType::Color)
        || shapeInfo.type == int(platform::PointerShapeType::MaskedColor);
    if (known && shapeInfo.width <= kMaxPointerSide && shapeInfo.height <= kMaxPointerSide) {
        std::unique_ptr<PointerState> state(new PointerState);
        state->shape = std::move(shape);
        state->shapeInfo = shapeInfo;
        state->frameInfo = frame;
        // Shape and position arrive separately, so a new shape without a mouse update has to stay
        // where the old one was.
        if (m_pointer) {
            state->position = m_pointer->position;
            state->visible = m_pointer->visible;
        }
        m_pointer = std::move(state);
    }

    // A zero time means the frame brings no mouse news, so the stored position stands. The device
    // counts from the output's corner: (10, 20) on an output at (1920, 0) becomes (1930, 20) on
    // the desktop.
    if (m_pointer && frame.lastMouseUpdateTime != 0) {
        const QRect desk = m_outputs[output].desktopRect;
        m_pointer->frameInfo.lastMouseUpdateTime = frame.lastMouseUpdateTime;
        m_pointer->frameInfo.pointerPosition = frame.pointerPosition;
        m_pointer->frameInfo.pointerVisible = frame.pointerVisible;
        m_pointer->position = desk.topLeft() + frame.pointerPosition;
        m_pointer->visible = frame.pointerVisible;
    }
    return DuplicationResult::Ok;
}

// Copies one output to its place in the composed picture, turning it upright where it is rotated.
// image holds captureRect as packed rows.
bool DXGIManager::composeOutput(const platform::DuplicationOutput &desc,
                                const platform::DuplicationSurface &surface,
                                const QRect &captureRect, unsigned char *image)
{
    const QRect place = desc.desktopRect.translated(-captureRect.topLeft());
    const int w = place.width();
    const int h = place.height();
    const int captureWidth = captureRect.width();
    const bool turned = desc.rotation == int(platform::DuplicationRotation::Rotate90)
        || desc.rotation == int(platform::DuplicationRotation::Rotate270);
    // A turned output's surface keeps the unrotated orientation: an output of 1080x1920 on the
    // desktop needs a surface of 1920x1080.
    const int needW = turned ? h : w;
    const int needH = turned ? w : h;
    // The surface must hold what its output's size says, or nothing is copied.
    if (!surface.pixels || surface.width < needW || surface.height < needH
        || surface.pitch < needW * 4 || place.left() < 0 || place.top() < 0
        || place.right() >= captureWidth || place.bottom() >= captureRect.height()) {
        QLOG_ERROR() << "duplication surface does not match its output" << desc.name
                     << surface.width << "x" << surface.height << "pitch" << surface.pitch;
        return false;
    }
    const int pitch = surface.pitch / 4;
    const auto *src = reinterpret_cast<const quint32 *>(surface.pixels);
    auto *dst = reinterpret_cast<quint32 *>(image);
    for (int j = 0; j < h; ++j) {
        quint32 *row = dst + size_t(place.top() + j) * captureWidth + place.left();
        switch (desc.rotation) {
        case int(platform::DuplicationRotation::Identity):
            std::memcpy(row, surface.pixels + size_t(j) * surface.pitch, size_t(w) * 4);
            break;
        // Pixel (i, j) comes from surface row w - 1 - i, column j: with w = 1080, the picture's
        // top-left pixel is the start of surface row 1079.
        case int(platform::DuplicationRotation::Rotate90):
            for (int i = 0; i < w; ++i)
                row[i] = src[size_t(w - 1 - i) * pitch + j];
            break;
        case int(platform::DuplicationRotation::Rotate180):
            for (int i = 0; i < w; ++i)
                row[i] = src[size_t(h - 1 - j) * pitch + (w - 1 - i)];
            break;
        // The other way round: with h = 1920, the picture's top row is surface column 1919, read
        // downwards.
        case int(platform::DuplicationRotation::Rotate270):
            for (int i = 0; i < w; ++i)
                row[i] = src[size_t(i) * pitch + (h - 1 - j)];
            break;
        default:
            return true;
        }
    }
    return true;
}

// Only the size of destRect counts, not its position. If it is smaller than the capture in either
// direction, the outputs are composed in m_intermediate and scaled down; otherwise they go
// straight into dst.
DuplicationResult DXGIManager::CopyOutputs(unsigned char *dst, const QRect &destRect)
{
    QRect captureRect;
    DuplicationResult result = GetOutputRect(&captureRect);
    if (result != DuplicationResult::Ok)
        return result;
    if (!dst || captureRect.isEmpty() || destRect.isEmpty())
        return DuplicationResult::InvalidCall;
    const int captureW = captureRect.width();
    const int captureH = captureRect.height();

    const bool intermediate = destRect.width() < captureW || destRect.height() < captureH;
    unsigned char *image = dst;
    if (intermediate) {
        if (m_intermediate.empty() || captureRect != m_cachedRect) {
            m_intermediate.assign(size_t(captureW) * captureH * 4, 0);
            m_cachedRect = captureRect;
        }
        image = m_intermediate.data();
    }

    bool composed = false;
    // The first failure ends the loop, so a time-out on the second output still leaves the first
    // one's new pixels in the image and their change in m_change.
    for (int output : GetSelectedOutputs()) {
        platform::DuplicationSurface surface;
        platform::DuplicationFrameInfo frame;
        result = AcquireOutputFrame(output, &surface, &frame);
        if (result != DuplicationResult::Ok)
            break;
        const platform::DuplicationOutput &desc = m_outputs[output];
        const bool ok = composeOutput(desc, surface, captureRect, image);
        // Released only after the copy: unlike HoldOutput(), this path does not need surfaces that
        // outlive their release.
        m_device->releaseFrame(output);
        if (!ok) {
            result = DuplicationResult::Failed;
            break;
        }
        composed = true;
        // The composition copies the whole output; what the device says changed is
        // all that can differ (upright outputs only: a turned one is not worth the care).
        if (intermediate || !frame.dirtyRectsKnown
            || desc.rotation != int(platform::DuplicationRotation::Identity)) {
            m_change = FrameChange::everything();
        } else {
            // Dirty rectangles count from the output's corner: for an output at x 1920 in a
            // capture that starts at 0, x 10 becomes 1930.
            const QPoint place = desc.desktopRect.topLeft() - captureRect.topLeft();
            for (const QRect &r : frame.dirtyRects)
                m_change.add(r.translated(place));
        }
    }
    if (composed) {
        // The copy took the pointer out where it was drawn.
        m_change.add(m_pointerDrawn);
        m_pointerDrawn = QRect();
    }

    if (result == DuplicationResult::Ok && !intermediate)
        DrawPointer(dst, captureRect, destRect);
    if (result == DuplicationResult::Ok && intermediate) {
        // Fit the composition into the smaller destination, keeping its aspect ratio.
        const QImage source(image, captureW, captureH, captureW * 4, QImage::Format_RGB32);
        const double aspect = double(captureW) / double(captureH);
        unsigned sw, sh;
        // The longer side of the capture leads: 2000x1000 into 640x480 has aspect 2, so the width
        // is 640 and the height 320.
        if (aspect > 1.0) {
            sw = unsigned(destRect.width());
            sh = unsigned(destRect.width() / aspect);
        } else {
            sh = unsigned(destRect.height());
            sw = unsigned(destRect.height() * aspect);
        }
        // The other side can come out too long: 1250x1000 into 600x400 asks for 480 rows, which
        // are cut to 400 to stay within dst.
        sw = std::min<unsigned>(std::max<unsigned>(sw, 1), unsigned(destRect.width()));
        sh = std::min<unsigned>(std::max<unsigned>(sh, 1), unsigned(destRect.height()));
        const QImage scaled = source.scaled(int(sw), int(sh), Qt::IgnoreAspectRatio,
                                            Qt::FastTransformation);
        // Rows of the scaled width, packed, within the destination's bytes.
        for (int y = 0; y < scaled.height(); ++y)
            std::memcpy(dst + size_t(y) * sw * 4, scaled.constScanLine(y), size_t(sw) * 4);
    }
    return result;
}

// A held surface is given out as it lies in memory, with no step to turn or place it, so there
// must be one upright output that fills the capture, on a device whose surfaces outlive the
// release.
bool DXGIManager::CanHoldOutput()
{
    QRect captureRect;
    if (GetOutputRect(&captureRect) != DuplicationResult::Ok || captureRect.isEmpty() || !m_device
        || !m_device->surfacesOutliveRelease())
        return false;
    const QList<int> selected = GetSelectedOutputs();
    return selected.size() == 1 && m_outputs[selected.front()].rotation == int(platform::DuplicationRotation::Identity)
           && m_outputs[selected.front()].desktopRect == captureRect;
}

// Writes the saved pixels back over the pointer in the held picture and counts that area as
// changed. The saved pixels are then dropped, so a second call writes nothing.
void DXGIManager::takePointerOut()
{
    if (m_held) {
        auto *pixels = reinterpret_cast<quint32 *>(m_held);
        // Last drawn first: where drawings overlap, the first one saw the picture itself.
        for (auto under = m_under.rbegin(); under != m_under.rend(); ++under) {
            const QRect &r = under->rect;
            for (int row = 0; row < r.height(); ++row)
                std::memcpy(pixels + size_t(r.top() + row) * under->stride + r.left(),
                            under->pixels.data() + size_t(row) * r.width(), size_t(r.width()) * 4);
        }
    }
    m_under.clear();
    m_change.add(m_pointerDrawn);
    m_pointerDrawn = QRect();
}

// Gives out a picture that stays the device's or this object's, for use until the next call. The
// order matters: pointer out, acquire, release, check, record changes, pointer in. A time-out or
// denied access still sets picture if an earlier one is held.
DuplicationResult DXGIManager::HoldOutput(unsigned char **picture)
{
    *picture = nullptr;
    QRect captureRect;
    DuplicationResult result = GetOutputRect(&captureRect);
    if (result != DuplicationResult::Ok)
        return result;
    const QList<int> selected = GetSelectedOutputs();
    if (selected.size() != 1 || captureRect.isEmpty())
        return DuplicationResult::InvalidCall;
    const int output = selected.front();
    // The device may read the output into the surface now: it gets it back as it was.
    takePointerOut();
    platform::DuplicationSurface surface;
    platform::DuplicationFrameInfo frame;
    result = AcquireOutputFrame(output, &surface, &frame);
    if (result == DuplicationResult::WaitTimeout || result == DuplicationResult::AccessDenied) {
        // The device left the surface alone: the last picture stands, pointer and all.
        if (m_held) {
            DrawPointer(m_held, captureRect, captureRect);
            *picture = m_held;
        }
        return result;
    }
    // Released at once: the device keeps the surface as it is until the next acquire.
    m_device->releaseFrame(output);
    const int w = captureRect.width();
    const int h = captureRect.height();
    if (result == DuplicationResult::Ok
        && (!surface.pixels || surface.width < w || surface.height < h || surface.pitch < w * 4)) {
        QLOG_ERROR() << "duplication surface does not match its output" << m_outputs[output].name << surface.width
                     << "x" << surface.height << "pitch" << surface.pitch;
        result = DuplicationResult::Failed;
    }
    if (result != DuplicationResult::Ok) {
        // With nothing held any more, a time-out in the next call gives no picture instead of
        // repeating a stale one.
        m_held = nullptr;
        std::vector<unsigned char>().swap(m_packed);
        m_change = FrameChange::everything();
        return result;
    }
    // A row of 1366 pixels takes 5464 bytes: at that pitch the surface is used directly, while a
    // pitch of 5632 leaves 168 bytes of padding and goes through m_packed.
    if (surface.pitch == w * 4) {
        // The cast lets the pointer be drawn into the surface itself; takePointerOut() undoes that
        // before the next acquire.
        m_held = const_cast<unsigned char *>(surface.pixels);
        std::vector<unsigned char>().swap(m_packed);
    } else {
        // Rows with padding between them: the pipeline takes packed rows.
        m_packed.resize(size_t(w) * size_t(h) * 4);
        for (int row = 0; row < h; ++row)
            std::memcpy(m_packed.data() + size_t(row) * w * 4, surface.pixels + size_t(row) * surface.pitch,
                        size_t(w) * 4);
        m_held = m_packed.data();
    }
    if (!frame.dirtyRectsKnown) {
        m_change = FrameChange::everything();
    } else {
        // No shift as in CopyOutputs(): the single output's corner is the picture's corner.
        for (const QRect &r : frame.dirtyRects)
            m_change.add(r);
    }
    DrawPointer(m_held, captureRect, captureRect);
    *picture = m_held;
    return DuplicationResult::Ok;
}

// Draws the stored pointer, unscaled, at its desktop position less captureRect's corner; destRect
// gives the row width and the clipping limits.
void DXGIManager::DrawPointer(unsigned char *pixels, const QRect &captureRect,
                              const QRect &destRect)
{
    if (!m_pointer || !m_drawPointer || !pixels)
        return;
    if (destRect.width() <= 0 || destRect.height() <= 0 || captureRect.width() <= 0
        || captureRect.height() <= 0) {
        QLOG_DEBUG() << "Cursor param error!";
        return;
    }
    const int x = m_pointer->position.x() - captureRect.left();
    const int y = m_pointer->position.y() - captureRect.top();
    if (!m_pointer->visible)
        return;
    const int dw = destRect.width();
    const int dh = destRect.height();
    // Wherever the drawing below lands, it is a change, and has to come out again.
    const auto drawnAt = [&](const QRect &area) {
        const QRect drawn = area.intersected(QRect(0, 0, dw, dh));
        m_change.add(drawn);
        m_pointerDrawn = m_pointerDrawn.united(drawn);
        if (pixels == m_held && !drawn.isEmpty()) {
            // The held picture is not copied anew each frame: keep what goes under the pointer.
            Under under;
            under.rect = drawn;
            under.stride = dw;
            const auto *from = reinterpret_cast<const quint32 *>(pixels);
            for (int row = drawn.top(); row <= drawn.bottom(); ++row)
                under.pixels.insert(under.pixels.end(), from + size_t(row) * dw + drawn.left(),
                                    from + size_t(row) * dw + drawn.left() + drawn.width());
            m_under.push_back(std::move(under));
        }
    };
    const platform::PointerShapeInfo &info = m_pointer->shapeInfo;
    const std::vector<unsigned char> &shape = m_pointer->shape;
    auto *dst = reinterpret_cast<quint32 *>(pixels);

    if (info.type == int(platform::PointerShapeType::Monochrome)
        || info.type == int(platform::PointerShapeType::MaskedColor)) {
        const bool mono = info.type == int(platform::PointerShapeType::Monochrome);
        // A monochrome shape stacks an AND mask on top of an XOR mask, so a height of 64 is a
        // pointer of 32 rows.
        const int rows = mono ? info.height / 2 : info.height;
        // The shape buffer must hold every row the shape claims.
        const size_t needed = size_t(std::max(info.pitch, 0)) * size_t(std::max(info.height, 0));
        // Monochrome rows take one bit a pixel, rounded up to bytes: 33 pixels need a pitch of at
        // least 5.
        if (info.pitch <= 0 || shape.size() < needed
            || info.pitch < (mono ? (info.width + 7) / 8 : info.width * 4))
            return;
        const QRect clipped = QRect(x, y, info.width, rows).intersected(QRect(0, 0, dw, dh));
        // Has to come before the loop, since it saves the pixels that the loop changes.
        drawnAt(clipped);
        for (int dy = clipped.top(); dy <= clipped.bottom(); ++dy) {
            for (int dx = clipped.left(); dx <= clipped.right(); ++dx) {
                const int sx = dx - x;
                const int sy = dy - y;
                quint32 &d = dst[size_t(dy) * dw + dx];
                if (mono) {
                    // The leftmost pixel is the highest bit: sx 10 is bit 0x20 of byte 1.
                    const unsigned char mask = 0x80 >> (sx % 8);
                    const bool andBit = shape[size_t(sx / 8 + info.pitch * sy)] & mask;
                    const bool xorBit = shape[size_t(sx / 8 + info.pitch * (sy + info.height / 2))] & mask;
                    // AND 0 with XOR 0 gives black, 0 with 1 white, 1 with 0 leaves the picture as
                    // it is, and 1 with 1 inverts its colour.
                    d = (d & (andBit ? 0xFFFFFFFFu : 0xFF000000u)) ^ (xorBit ? 0x00FFFFFFu : 0u);
                } else {
                    quint32 v;
                    std::memcpy(&v, &shape[size_t(sx) * 4 + size_t(info.pitch) * sy], 4);
                    // A top byte of zero replaces the pixel with the shape's; otherwise the
                    // colours are XORed, so a black shape pixel leaves the picture's colour
                    // unchanged.
                    d = (v & 0xFF000000u) == 0 ? v : ((d ^ v) | 0xFF000000u);
                }
            }
        }
        return;
    }
    if (info.type == int(platform::PointerShapeType::Color)) {
        if (info.width <= 0 || info.height <= 0 || info.pitch < info.width * 4
            || shape.size() < size_t(info.pitch) * size_t(info.height))
            return;
        drawnAt(QRect(x, y, info.width, info.height));
        QImage target(pixels, dw, dh, dw * 4, QImage::Format_RGB32);
        // ARGB32 makes the painter blend by the shape's alpha, not premultiplied; both images
        // borrow their memory, so the result lands in pixels.
        const QImage pointer(shape.data(), info.width, info.height, info.pitch,
                             QImage::Format_ARGB32);
        QPainter painter(&target);
        painter.drawImage(QPoint(x, y), pointer);
    }
}
