#pragma once
#include "sender/capture/framechange.h"

#include <QRegion>
#include <QSize>

#include <cstdint>

// The three planes of a YUV 4:2:0 picture (chroma at half width and height,
// rounded up).
struct I420Planes
{
    uint8_t *y = nullptr;
    uint8_t *u = nullptr;
    uint8_t *v = nullptr;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
};

// The region grown to even edges and clipped to size: one chroma sample stands for
// a 2x2 block of pixels, so a block touched by a change is converted whole.
QRegion chromaAligned(const QRegion &region, const QSize &size);

// BGRA (bytes blue, green, red, fourth; stride bytes per row) to I420, BT.601
// studio range. With a partial change only the changed blocks are written: the
// planes must then hold the conversion of the picture before that change, and
// come out equal, byte for byte, to a conversion of the whole new picture.
void convertBgraToI420(const unsigned char *bgra, int stride, const QSize &size,
                       const FrameChange &change, const I420Planes &dst);
