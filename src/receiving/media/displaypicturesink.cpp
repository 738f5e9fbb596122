/*
 * Counts down an atomic after each codec configuration and passes decoded pictures on once it is
 * used up.
 */
#include "receiving/media/displaypicturesink.h"

#include "shell/logging/qslog.h"

DisplayPictureSink::DisplayPictureSink(std::function<void(const av::VideoFrame &)> deliver)
    : deliver(std::move(deliver))
{
}

void DisplayPictureSink::push(bool decoded, const av::VideoFrame &picture)
{
    if (!decoded)
        return;
    // The old value decides: 5 down to 1 drop a picture, 0 lets the first one through. If
    // codecReset stores 5 in between, the test-and-set below fails and the 5 survives.
    const int c = drop.fetchAndSubOrdered(1);
    if (c > 0) {
        QLOG_DEBUG() << "drop frame " << (c - 1);
        return;
    }
    // Keep the count from running towards overflow on a long stream.
    drop.testAndSetOrdered(c - 1, -1);
    if (picture.width() > 0 && picture.height() > 0)
        deliver(picture);
}
