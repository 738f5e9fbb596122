#pragma once
#include <QRect>
#include <QRegion>

// Which pixels of a captured picture may differ from the picture handed on before
// it. Stages that keep state derived from the picture (the encoder's YUV copy)
// redo only that part; a back-end that cannot tell says "everything".
struct FrameChange
{
    bool whole = true; // anything may have changed
    QRegion region;    // when not whole: the changed pixels; empty for a repeated picture

    static FrameChange everything() { return FrameChange(); }
    static FrameChange nothing()
    {
        FrameChange c;
        c.whole = false;
        return c;
    }
    static FrameChange in(const QRegion &changed)
    {
        FrameChange c;
        c.whole = false;
        c.region = changed;
        return c;
    }

    // Both changes together: for pictures that were never handed on.
    void add(const FrameChange &other)
    {
        if (whole)
            return;
        if (other.whole) {
            *this = everything();
            return;
        }
        region += other.region;
    }
    void add(const QRect &rect)
    {
        if (!whole)
            region += rect;
    }
};
