#pragma once
#include <QPoint>
#include <QRect>

// Which borders of a frame a global point lies on (bounds inclusive).
struct NcFrameEdgeTest
{
    bool anyEdge = false;
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool topLeft = false;
    bool bottomLeft = false;
    bool topRight = false;
    bool bottomRight = false;

    void reset() { *this = NcFrameEdgeTest(); }
    void test(const QPoint &p, const QRect &r, int edge);
};
