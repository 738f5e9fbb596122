#pragma once
#include "sender/capture/framechange.h"

// One capture back-end of the frame pipeline. The pipeline creates a back-end on
// its own thread, calls grab() once per frame and deletes it through this
// interface when it re-initialises or stops.
//
// The buffer: 32-bit pixels, bytes blue, green, red, fourth (alpha or no
// meaning), top row first, rows back to back (stride = width * 4). It belongs to
// the back-end; the pipeline may read and write it but never frees it. A back-end
// may hand out another buffer from one grab to the next (the desktop duplication's
// own surface): what grab() or getBuffer() returned holds until the next grab() or
// the back-end's end, and the next grab builds on what was left in it.
//
//  grab() returns the buffer            a new (or repeated) image is in it
//  grab() null, getBufferSize() != 0     no image this frame, buffer keeps the last one
//  grab() null, getBufferSize() == 0     the back-end has failed
class IScreenGrabber
{
public:
    virtual ~IScreenGrabber() = default;

    virtual unsigned char *grab() = 0;
    virtual unsigned char *getBuffer() = 0;
    // width * height * 4, or 0 while the back-end has no buffer.
    virtual int getBufferSize() = 0;
    virtual void setCaptureCursor(bool capture) = 0;
    // After grab() returned the buffer: what changed against the buffer the grab
    // before it returned. A back-end that does not follow changes answers
    // FrameChange::everything(); one that wraps another answers for the picture
    // it hands on.
    virtual FrameChange lastChange() const = 0;
};
