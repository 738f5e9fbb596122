#pragma once
#include "platform/windowhandle.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace platform {

// The bound for a query whose caller has no deadline of its own (the casting
// pipeline, the main window): long enough for a busy server, short enough that
// a stalled one does not stop a cast.
constexpr int kWindowQueryMs = 1000;

// How a bounded query ended.
enum class QueryStatus { Ok, NoWindow, TimedOut };

// What a window list filters top-level windows on.
struct WindowFacts
{
    WindowHandle owner = 0;  // the window it is transient for; 0 when none
    WindowHandle parent = 0; // set only for windows that are not top-level
    bool visible = false;    // shown by its application (minimised counts as shown)
    bool minimised = false;
    bool viewable = false;   // mapped, and so are all its ancestors
    QString className;
    bool toolWindow = false; // utility, tool bar, menu, dock, desktop and the like
};

// The top-level windows of the desktop session, asked the way the window list,
// the casting pipeline and the main window need them. Every query takes a time
// bound: a window or a server that does not answer in time gives TimedOut (or
// the empty answer), never a hang. Safe from any thread.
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
    // Position in desktop coordinates and size of the window itself.
    virtual QueryStatus geometry(WindowHandle window, QRect *out, int timeoutMs) = 0;
    // The window the session's manager names as active; 0 when none or unknown.
    virtual WindowHandle activeWindow(int timeoutMs) = 0;
    // Process id the window's client announced; -1 when unknown.
    virtual qint64 processId(WindowHandle window, int timeoutMs) = 0;

    // A back-end whose windows are not real windows of the display paints
    // their pictures itself; the others leave that to the window capturer.
    virtual bool providesScreenshots() const { return false; }
    virtual QueryStatus screenshot(WindowHandle, QImage *, int) { return QueryStatus::NoWindow; }
};

// The process's catalogue: Backends::windows, the display's when none is installed.
WindowCatalog *windowCatalog();

} // namespace platform
