#pragma once
#include "platform/capture/duplicationdevice.h"
#include "sender/capture/framechange.h"
#include "sender/capture/pointerstate.h"

#include <QList>
#include <QRect>

#include <memory>
#include <vector>

// Which outputs the manager composes.
enum CaptureSource { SOURCE_PRIMARY = 1, SOURCE_SECONDARY = 2, SOURCE_ALL = 3 };

// Duplicates the desktop's outputs and composes the selected ones into one
// upright BGRA image (undoing each output's rotation), with the pointer drawn
// in from the duplication's pointer shape and position. A manager whose
// duplication broke keeps failing; its owner replaces it.
class DXGIManager
{
public:
    DXGIManager();
    ~DXGIManager();
    DXGIManager(const DXGIManager &) = delete;
    DXGIManager &operator=(const DXGIManager &) = delete;

    int SelectSource(int source);
    int captureSource() const { return m_source; }
    void setDrawPointer(bool draw) { m_drawPointer = draw; }

    platform::DuplicationResult Initialize();
    // Indexes into the device's outputs chosen by the capture source.
    QList<int> GetSelectedOutputs() const;
    // Union of the selected outputs in desktop coordinates.
    platform::DuplicationResult GetOutputRect(QRect *rect);
    // Composes into dst, which holds destRect's width x height pixels.
    platform::DuplicationResult CopyOutputs(unsigned char *dst, const QRect &destRect);
    void DrawPointer(unsigned char *pixels, const QRect &captureRect, const QRect &destRect);

    // True when the picture can be the selected output's own surface instead of a
    // composition: one upright output makes up the capture and the device keeps its
    // surfaces past their release.
    bool CanHoldOutput();
    // The picture in the output's surface, pointer drawn in: *picture points into
    // the device's surface and stays valid, unchanged but for the pointer, until the
    // next call (or the manager's end). A time-out or a desktop that cannot be read
    // leaves the last picture as it was; any other failure ends it (*picture null).
    platform::DuplicationResult HoldOutput(unsigned char **picture);

    const PointerState *pointerState() const { return m_pointer.get(); }
    // What CopyOutputs and DrawPointer changed in the destination since the last
    // call of this, also when CopyOutputs failed half-way; then starts afresh.
    FrameChange takeChange();

private:
    platform::DuplicationResult AcquireOutputFrame(int output, platform::DuplicationSurface *surface,
                                                   platform::DuplicationFrameInfo *frame);
    bool composeOutput(const platform::DuplicationOutput &desc,
                       const platform::DuplicationSurface &surface, const QRect &captureRect,
                       unsigned char *image);

    // Puts back what the pointer covered in the held picture.
    void takePointerOut();

    std::unique_ptr<platform::IDuplicationDevice> m_device;
    QList<platform::DuplicationOutput> m_outputs;
    bool m_initialized = false;
    int m_source = 0;
    QRect m_cachedRect;
    std::vector<unsigned char> m_intermediate;
    std::unique_ptr<PointerState> m_pointer;
    bool m_drawPointer = true;
    FrameChange m_change = FrameChange::everything();
    QRect m_pointerDrawn; // where the destination holds the pointer, for its removal
    // The held picture (HoldOutput): the surface of the last Ok acquire, or rows packed
    // from it when its pitch is not width * 4.
    unsigned char *m_held = nullptr;
    std::vector<unsigned char> m_packed;
    // What each pointer drawing into the held picture covered, in drawing order.
    struct Under
    {
        QRect rect;
        int stride = 0; // pixels a row of the picture
        std::vector<quint32> pixels;
    };
    std::vector<Under> m_under;
};
