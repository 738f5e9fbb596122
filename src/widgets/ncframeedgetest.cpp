/*
 * Marks the sides whose band of e pixels holds the point, then derives the corners from them: with
 * x 0, w 100 and e 8, left covers 0 to 8 and right 92 to 100.
 */
#include "widgets/ncframeedgetest.h"

void NcFrameEdgeTest::test(const QPoint &p, const QRect &r, int e)
{
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    left = x <= p.x() && p.x() <= x + e;
    right = x + w - e <= p.x() && p.x() <= x + w;
    top = y <= p.y() && p.y() <= y + e;
    bottom = y + h - e <= p.y() && p.y() <= y + h;
    topLeft = top && left;
    bottomLeft = bottom && left;
    topRight = top && right;
    bottomRight = bottom && right;
    anyEdge = left || right || top || bottom;
}
