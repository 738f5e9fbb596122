#pragma once
#include "platform/window/windowcatalog.h"

#include <memory>

namespace platform {

// The catalogue of the X display: the window manager's stacking list (or its
// client list, or the root window's children when no manager runs), ICCCM and
// EWMH properties.
// Queries go out on a connection of its own and wait for their replies by
// polling its socket up to the bound, so a server that stalls (a grab) cannot
// hold the caller.
class X11WindowCatalog : public WindowCatalog
{
public:
    X11WindowCatalog();
    ~X11WindowCatalog() override;

    WindowHandle desktopWindow() override;
    QList<WindowHandle> zOrder(int timeoutMs) override;
    QueryStatus facts(WindowHandle window, WindowFacts *out, int timeoutMs) override;
    QueryStatus title(WindowHandle window, QString *out, int maxChars, int timeoutMs) override;
    QueryStatus smallIcon(WindowHandle window, QImage *out, int timeoutMs) override;
    QueryStatus classIcon(WindowHandle window, QImage *out, int timeoutMs) override;
    bool isWindow(WindowHandle window, int timeoutMs) override;
    QueryStatus geometry(WindowHandle window, QRect *out, int timeoutMs) override;
    WindowHandle activeWindow(int timeoutMs) override;
    qint64 processId(WindowHandle window, int timeoutMs) override;

    // The icon of an _NET_WM_ICON list (32-bit items: width, height, ARGB...)
    // closest to a small icon: the smallest at least 22 pixels wide, else the largest.
    static QImage pickSmallIcon(const quint32 *items, long count);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
