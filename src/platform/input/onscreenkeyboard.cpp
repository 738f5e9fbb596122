/*
 * Starts, finds and closes an on-screen keyboard chosen from a configurable list of programs.
 * Running is judged by process name, while showing and closing search the X window tree for a
 * matching class hint over a connection opened for that one call. The list is the only shared
 * state; a mutex guards it and callers work on copies.
 */
#include "platform/input/onscreenkeyboard.h"

#include "platform/input/inputlog.h"
#include "platform/proc/processes.h"
#include "platform/x11/x11display.h"

#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {

namespace {
QMutex sMutex;
QStringList sPrograms{QStringLiteral("onboard"), QStringLiteral("florence")};

// The keyboard's top-level window: WM_CLASS names the program.
Window findKeyboardWindow(Display *dpy, Window w, const QStringList &names, int depth)
{
    XClassHint hint;
    if (XGetClassHint(dpy, w, &hint)) {
        const QString res = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
        const QString cls = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
        // Xlib allocated both strings for the caller, so they are freed once copied into QStrings.
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        for (const QString &n : names)
            if (res.compare(n, Qt::CaseInsensitive) == 0 || cls.compare(n, Qt::CaseInsensitive) == 0)
                return w;
    }
    // The root is depth 0, so windows down to three levels below it are compared. This still finds
    // a client window that a window manager has wrapped in a frame.
    if (depth > 2)
        return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = findKeyboardWindow(dpy, children[i], names, depth + 1);
        if (children)
            XFree(children);
    }
    return found;
}

// Processes and window classes carry no directory, so "/usr/bin/onboard" is compared as "onboard".
QStringList baseNames(const QStringList &programs)
{
    QStringList out;
    for (const QString &p : programs)
        out << QFileInfo(p).fileName();
    return out;
}
} // namespace

void OnScreenKeyboard::setPrograms(const QStringList &programs)
{
    QMutexLocker lock(&sMutex);
    sPrograms = programs;
}

QStringList OnScreenKeyboard::programs()
{
    QMutexLocker lock(&sMutex);
    return sPrograms;
}

bool OnScreenKeyboard::isRunning()
{
    for (const QString &n : baseNames(programs()))
        if (!processesByName(n).isEmpty())
            return true;
    return false;
}

bool OnScreenKeyboard::isShown()
{
    Display *dpy = openX11Display();
    if (!dpy)
        return false;
    const bool shown = findKeyboardWindow(dpy, DefaultRootWindow(dpy), baseNames(programs()), 0) != 0;
    XCloseDisplay(dpy);
    return shown;
}

bool OnScreenKeyboard::close()
{
    Display *dpy = openX11Display();
    if (!dpy)
        return false;
    const Window w = findKeyboardWindow(dpy, DefaultRootWindow(dpy), baseNames(programs()), 0);
    if (w) {
        // The polite close request of the window manager protocols: the program gets a message and
        // may shut down by itself, instead of having its window destroyed.
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        XSendEvent(dpy, w, False, NoEventMask, &ev);
        XFlush(dpy);
    }
    XCloseDisplay(dpy);
    // True means that a window was found and asked, not that it has already gone.
    return w != 0;
}

bool OnScreenKeyboard::start()
{
    for (const QString &p : programs()) {
        // An absolute path is taken as it is, while a bare name is looked up in PATH.
        const QString path = QFileInfo(p).isAbsolute() ? p : QStandardPaths::findExecutable(p);
        if (path.isEmpty() || !QFileInfo(path).isExecutable())
            continue;
        // The keyboard runs detached, so it outlives this process. If launching fails, the next
        // program in the list gets its turn.
        if (QProcess::startDetached(path, {}))
            return true;
        qCWarning(lcPlatformInput) << "on-screen keyboard" << path << "did not start";
    }
    qCDebug(lcPlatformInput) << "no on-screen keyboard installed";
    return false;
}

} // namespace platform
