#pragma once
#include "platform/windowhandle.h"

#include <QRect>

namespace platform {

using ThumbnailId = quint64; // 0: none

// Result codes of the compositor calls.
enum ThumbnailError : int {
    ThumbnailOk = 0,
    ThumbnailUnavailable = 1, // no compositing on this display
    ThumbnailBadWindow = 2,   // the source or the destination window is gone
    ThumbnailBadId = 3,
};

struct ThumbnailProperties
{
    QRect destination; // in the destination window's client coordinates
    int opacity = 255;
    bool visible = true;
    bool sourceClientAreaOnly = false;
};

// Live pictures of one window drawn into a part of another (the window
// picker's tiles): the compositor keeps drawing the source while the
// registration lasts; its owner only keeps the rectangle current.
class ThumbnailCompositor
{
public:
    virtual ~ThumbnailCompositor() = default;
    virtual int registerThumbnail(WindowHandle destination, WindowHandle source, ThumbnailId *id) = 0;
    virtual int updateThumbnail(ThumbnailId id, const ThumbnailProperties &properties) = 0;
    virtual int unregisterThumbnail(ThumbnailId id) = 0;
};

// The process's compositor: Backends::thumbnails, XComposite on the display when none
// is installed.
ThumbnailCompositor *thumbnailCompositor();

} // namespace platform
