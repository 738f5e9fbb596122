#pragma once
#include "platform/input/waylandinputprobe.h"

#include <QObject>

class QDBusMessage;
class QLoggingCategory;

namespace platform {

// Where the desktop's screen and single windows come from.
enum class ScreenSource {
    X11,    // the X display: the root window, and each window by itself
    Portal, // the desktop portal's ScreenCast stream; its own chooser picks a window
};

// What the desktop lets the client do, decided in one place (the session's kind
// today) and asked by everything above the platform layer instead of the session
// kind itself.
struct DesktopCapabilities
{
    ScreenSource screen = ScreenSource::X11; // the capture path of the screen and of one window
    bool globalKeys = true;                  // hot keys act while another program has the keys (XGrabKey; the GlobalShortcuts portal)
    bool injectInput = true;                 // the receiver's touch, mouse and keys reach the desktop (XTest; on Wayland a portal or virtual devices)
    bool liveWindows = true;                 // the picker lists the desktop's windows with live pictures
    bool extendedScreen = true;              // an extended screen can be added beside the real ones (simulated on X11; the portal's virtual source)

    bool operator==(const DesktopCapabilities &o) const
    {
        return screen == o.screen && globalKeys == o.globalKeys && injectInput == o.injectInput
               && liveWindows == o.liveWindows && extendedScreen == o.extendedScreen;
    }
    bool operator!=(const DesktopCapabilities &o) const { return !(*this == o); }
};

// What a desktop of the kind offers: an X11 session everything; a Wayland one its
// screen and windows through the portal, and the rest where its portals report it.
// On Wayland the answer is what is known so far and never waits: the portals are
// asked in the background from the first call on (a portal that is slow to start
// must not hold up the window), and until one has answered, what it would offer
// counts as absent. XWayland reaches only XWayland's own windows, so nothing X-only
// counts there.
DesktopCapabilities sessionCapabilities(bool wayland);
// The production answer: the capabilities of the session this process runs in.
DesktopCapabilities sessionCapabilities();

// The capabilities in use: those of the installed set (Backends::desktop), else
// the production answer.
DesktopCapabilities desktopCapabilities();

// The background questions behind a Wayland session's answer. Lives on the
// application's thread; menus and dialogs that show what the desktop offers follow
// changed().
class DesktopProbe : public QObject
{
    Q_OBJECT
public:
    static DesktopProbe *instance();

    // The questions, each answered on its own.
    enum class Question { GlobalKeys, Input, Screen };
    // Whether the question has its answer (the probe starts asking at the first call).
    bool answered(Question question);
    // How the receiver's input reaches the desktop: Nothing until Input is answered.
    WaylandInput inputPath();

    // Every question has its answer (a time-out is no answer: it is asked again).
    bool settled() const;
    // How long one answer may take, and how long after a time-out the question is
    // asked again.
    void setTiming(int answerMs, int retryMs);

signals:
    // What sessionCapabilities(true) answers changed.
    void changed();
    // A question got its answer, even one that changes nothing of what is offered.
    void questionAnswered();

private:
    DesktopProbe();
    friend DesktopCapabilities sessionCapabilities(bool wayland);
    DesktopCapabilities known();
    void ensureStarted();
    void start();
    void askGlobalKeys();
    void askInput();
    void askCompositor();
    void askScreen();
    void inputAnswered(WaylandInput path);
    // Marks the question asked; how long its answer may take.
    int beginAsk(int part);
    // A read that timed out: marked to be asked again, and the time for that set.
    bool answeredLate(const QDBusMessage &reply, int part, const QLoggingCategory &(*category)(), const char *what);
    bool askAgain(bool timedOut, int part, const QLoggingCategory &(*category)(), const char *what);
    void retryLater();
    void retry();
    template <typename Apply>
    void update(Apply apply);
    struct State;
    State *d;
};

} // namespace platform
