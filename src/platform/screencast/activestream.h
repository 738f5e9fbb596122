#pragma once
// What the pointer's senders need of the cast's portal stream, apart from the portal
// (its header meets the X11 headers' macros in the same unit).
#include "platform/capture/cursorimage.h"

#include <QSize>

namespace platform {

// The pointer as the stream's cursor metadata describes it; false without a stream,
// without such metadata, or with the pointer off the picture.
bool activeStreamCursor(CursorImage *out);
// The size of the stream's picture; empty without a stream.
QSize activeStreamSize();

} // namespace platform
