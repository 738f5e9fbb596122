#pragma once
#include "platform/windowhandle.h"

#include <QSize>

#include <memory>

namespace platform {

// Reads one top-level window's own pixels. In Offscreen mode the window is
// redirected with XComposite and read from its backing pixmap, so parts that
// other windows cover come out with the window's own content; Onscreen reads
// what the window shows on the screen now. Opens its own X connection: use
// one object per thread.
class WindowCapture
{
public:
    enum class Mode { Offscreen, Onscreen };
    enum class Result { Ok, Failed, WindowGone };

    WindowCapture(WindowHandle window, Mode mode);
    ~WindowCapture();
    WindowCapture(const WindowCapture &) = delete;
    WindowCapture &operator=(const WindowCapture &) = delete;

    // The window's size when this object was made; empty when it did not exist.
    QSize size() const;
    bool offscreenAvailable() const;

    // Fills dst (dstBytes long) with size() pixels, BGRA, stride width * 4,
    // through the chosen mode. A window that grew since is cut to size(); one
    // that shrank, and in Onscreen mode the parts off the screen, leave the
    // rest of the buffer as it was.
    Result capture(Mode mode, unsigned char *dst, long long dstBytes);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
