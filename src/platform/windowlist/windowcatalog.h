#pragma once
#include "platform/windowhandle.h"

#include <QImage>
#include <QList>
#include <QString>

namespace platform {

// How a bounded query ended.
enum class QueryStatus { Ok, NoWindow, TimedOut };

// What a window list filters top-level windows on.
struct WindowFacts
{
    WindowHandle owner = 0;  // the window it is transient for; 0 when none
    WindowHandle parent = 0; // set only for windows that are not top-level
    bool visible = false;    // shown by its application (minimised counts as shown)
    bool minimised = false;
    QString className;
    bool toolWindow = false; // utility, tool bar, menu, dock, desktop and the like
};

// The top-level windows of the desktop session, asked the way a window list
// needs them. Every query takes a time bound: a window or a server that does
// not answer in time gives TimedOut, never a hang. Safe from any thread.
class WindowCatalog
{
public:
    virtual ~WindowCatalog() = default;

    virtual WindowHandle desktopWindow() = 0;
    // Top-level windows in z-order, topmost first; empty when the bound ran out.
    virtual QList<WindowHandle> zOrder(int timeoutMs) = 0;
    virtual QueryStatus facts(WindowHandle window, WindowFacts *out, int timeoutMs) = 0;
    // The window's text (at most maxChars characters).
    virtual QueryStatus title(WindowHandle window, QString *out, int maxChars, int timeoutMs) = 0;
    // The window's own small icon; Ok with a null image when it has none.
    virtual QueryStatus smallIcon(WindowHandle window, QImage *out, int timeoutMs) = 0;
    // The icon of the window's class; Ok with a null image when there is none.
    virtual QueryStatus classIcon(WindowHandle window, QImage *out, int timeoutMs) = 0;
    virtual bool isWindow(WindowHandle window, int timeoutMs) = 0;

    // A back-end whose windows are not real windows of the display paints
    // their pictures itself; the others leave that to the window capturer.
    virtual bool providesScreenshots() const { return false; }
    virtual QueryStatus screenshot(WindowHandle, QImage *, int) { return QueryStatus::NoWindow; }
};

// The process's catalogue: the display's unless a test installed another.
WindowCatalog *windowCatalog();
void setWindowCatalog(WindowCatalog *catalog); // not owned; null restores the display's

} // namespace platform
