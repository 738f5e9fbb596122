#pragma once
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace platform {

// Desktop duplication: each output of the desktop hands out a new image when
// something changed, with the pointer's position and, when it changed, its
// shape. One device serves every output; it is used from one thread.

enum class DuplicationResult {
    Ok,
    WaitTimeout,  // nothing changed within the time-out
    AccessDenied, // the desktop cannot be read just now (e.g. a secure desktop)
    AccessLost,   // the duplication broke (mode change): make a new device
    MoreData,     // the pointer shape buffer is too small
    InvalidCall,  // e.g. a frame acquired while the previous one is held
    Failed,
};

enum class DuplicationRotation { Identity = 1, Rotate90 = 2, Rotate180 = 3, Rotate270 = 4 };

struct DuplicationOutput
{
    QString name;
    QRect desktopRect;  // in desktop coordinates, desktop orientation
    int rotation = int(DuplicationRotation::Identity);
    bool primary = false;
};

struct DuplicationFrameInfo
{
    quint64 lastMouseUpdateTime = 0; // 0: the pointer did not change with this frame
    QPoint pointerPosition;          // relative to the output's top-left
    bool pointerVisible = false;
    int pointerShapeBufferSize = 0;  // > 0: a new shape is waiting for getFramePointerShape
    // What of the output's image changed since the previous acquire, relative to
    // the output's top-left. Not known: treat the whole image as changed.
    bool dirtyRectsKnown = false;
    QVector<QRect> dirtyRects;
};

enum class PointerShapeType { Monochrome = 1, Color = 2, MaskedColor = 4 };

struct PointerShapeInfo
{
    int type = 0;
    int width = 0;
    int height = 0; // for monochrome: twice the pointer's height (AND mask over XOR mask)
    int pitch = 0;  // bytes per row of the shape buffer
    QPoint hotSpot;
};

// The image of one acquired frame, in the output's own (possibly rotated)
// orientation, 32-bit BGRA rows of pitch bytes. Valid until releaseFrame.
struct DuplicationSurface
{
    const unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

class IDuplicationDevice
{
public:
    virtual ~IDuplicationDevice() = default;

    // The outputs attached to the desktop, in a fixed order.
    virtual QList<DuplicationOutput> outputs() = 0;
    virtual DuplicationResult acquireNextFrame(int output, int timeoutMs,
                                               DuplicationFrameInfo *info,
                                               DuplicationSurface *surface) = 0;
    // Copies the newest pointer shape of that output; MoreData with *required
    // set when bufferSize is too small.
    virtual DuplicationResult getFramePointerShape(int output, int bufferSize,
                                                   unsigned char *buffer, int *required,
                                                   PointerShapeInfo *info) = 0;
    virtual DuplicationResult releaseFrame(int output) = 0;
    // True when the surface of an output's last Ok acquire outlives its release: it
    // stays mapped and the device leaves it as it is (the caller may write into it)
    // until an acquire of that output that ends in anything but WaitTimeout or
    // AccessDenied, or until the device goes. Such a surface can be the picture
    // itself instead of a copy of it.
    virtual bool surfacesOutliveRelease() const { return false; }
};

using DuplicationDeviceFactory = std::function<std::unique_ptr<IDuplicationDevice>()>;

// The desktop's duplication device: the X11 one (XDamage + MIT-SHM), or what a
// test installed. Null when duplication is not available.
std::unique_ptr<IDuplicationDevice> createDuplicationDevice();
// Tests install a factory of simulated devices as Backends::duplication.
bool isDuplicationAvailable();

} // namespace platform
