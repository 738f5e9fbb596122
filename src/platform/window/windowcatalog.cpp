#include "platform/window/windowcatalog.h"

#include "platform/window/x11windowcatalog.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<WindowCatalog *> g_override{nullptr};
} // namespace

WindowCatalog *windowCatalog()
{
    if (WindowCatalog *c = g_override.load())
        return c;
    static X11WindowCatalog display;
    return &display;
}

void setWindowCatalog(WindowCatalog *catalog)
{
    g_override.store(catalog);
}

} // namespace platform
