/*
 * Prefers the installed compositor; otherwise one XComposite instance is built on first use and
 * shared by later callers.
 */
#include "platform/thumbnail/thumbnailcompositor.h"

#include "platform/backends.h"
#include "platform/thumbnail/xcompositethumbnails.h"

namespace platform {

ThumbnailCompositor *thumbnailCompositor()
{
    if (ThumbnailCompositor *c = backends()->thumbnails)
        return c;
    static XCompositeThumbnails display;
    return &display;
}

} // namespace platform
