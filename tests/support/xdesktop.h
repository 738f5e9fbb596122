#pragma once
// The test's X server as a user at it sees it, for tests that start the client
// program: its mapped top-level windows, the keyboard's state, keys typed into a
// window and a window manager's close. There is no window manager on the test
// displays: the focus is given to the window the key goes to.
// Link PkgConfig::X11LIBS (X11 and XTest).
#include <QList>
#include <QRect>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

class XDesktop
{
    // While it lives, the X errors of a request are dropped instead of ending the
    // test program (Xlib's default): a window another program closes between two
    // requests about it then only goes missing from the answer.
    class IgnoreErrors
    {
    public:
        explicit IgnoreErrors(Display *d) : m_d(d), m_old(XSetErrorHandler(&IgnoreErrors::drop)) {}
        ~IgnoreErrors()
        {
            XSync(m_d, False);
            XSetErrorHandler(m_old);
        }
        IgnoreErrors(const IgnoreErrors &) = delete;
        IgnoreErrors &operator=(const IgnoreErrors &) = delete;

    private:
        static int drop(Display *, XErrorEvent *) { return 0; }
        Display *m_d;
        XErrorHandler m_old;
    };

public:
    XDesktop() : m_display(XOpenDisplay(nullptr)) {}
    ~XDesktop()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XDesktop(const XDesktop &) = delete;
    XDesktop &operator=(const XDesktop &) = delete;
    bool ok() const { return m_display != nullptr; }

    struct Window
    {
        ::Window id = 0;
        QRect geometry;
        QString name;
    };

    // The mapped top-level windows of the process pid (by _NET_WM_PID), bottom to top.
    // A window that goes while it is looked at is left out.
    QList<Window> windowsOf(qint64 pid) const
    {
        const IgnoreErrors quiet(m_display);
        QList<Window> out;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return out;
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", True);
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char *data = nullptr;
            qint64 owner = -1;
            if (pidAtom != None
                && XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                      &after, &data)
                       == Success
                && data && items == 1 && format == 32)
                owner = qint64(*reinterpret_cast<unsigned long *>(data));
            if (data)
                XFree(data);
            if (owner != pid)
                continue;
            Window w;
            w.id = children[i];
            w.geometry = QRect(a.x, a.y, a.width, a.height);
            char *name = nullptr;
            if (XFetchName(m_display, children[i], &name) && name) {
                w.name = QString::fromUtf8(name);
                XFree(name);
            }
            out << w;
        }
        if (children)
            XFree(children);
        return out;
    }

    // The window w is transient for (WM_TRANSIENT_FOR), or 0.
    ::Window transientFor(::Window w) const
    {
        const IgnoreErrors quiet(m_display);
        ::Window owner = 0;
        return XGetTransientForHint(m_display, w, &owner) ? owner : 0;
    }

    // What a window manager does when the user clicks a window, then a key press;
    // revertTo: where the focus goes when the window is gone.
    void pressKeyIn(::Window w, KeySym key, int revertTo = RevertToPointerRoot)
    {
        XSetInputFocus(m_display, w, revertTo, CurrentTime);
        XSync(m_display, False);
        const KeyCode code = XKeysymToKeycode(m_display, key);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }

    bool isDown(KeySym sym) const
    {
        const KeyCode kc = XKeysymToKeycode(m_display, sym);
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        return kc != 0 && (keys[kc / 8] & (1 << (kc % 8))) != 0;
    }
    // Lifts a key a failed row left down, so that the next row starts clean.
    void release(KeySym sym)
    {
        if (!isDown(sym))
            return;
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), False, CurrentTime);
        XSync(m_display, False);
    }

    // What the close button of a window manager's frame sends.
    void close(::Window w)
    {
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, w, False, NoEventMask, &ev);
        XSync(m_display, False);
    }

private:
    Display *m_display;
};
