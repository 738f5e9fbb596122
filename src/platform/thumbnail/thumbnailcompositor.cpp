#include "platform/thumbnail/thumbnailcompositor.h"

#include "platform/thumbnail/xcompositethumbnails.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<ThumbnailCompositor *> g_override{nullptr};
} // namespace

ThumbnailCompositor *thumbnailCompositor()
{
    if (ThumbnailCompositor *c = g_override.load())
        return c;
    static XCompositeThumbnails display;
    return &display;
}

void setThumbnailCompositor(ThumbnailCompositor *compositor)
{
    g_override.store(compositor);
}

} // namespace platform
