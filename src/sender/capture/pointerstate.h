#pragma once
#include "platform/capture/duplicationdevice.h"

#include <QPoint>

#include <vector>

// The pointer as desktop duplication last described it: the shape bytes of
// the frame that brought the shape, and the position and visibility of the
// latest frame that moved it (in desktop coordinates).
struct PointerState
{
    std::vector<unsigned char> shape;
    platform::PointerShapeInfo shapeInfo;
    platform::DuplicationFrameInfo frameInfo;
    QPoint position;
    bool visible = false;
};
