/*
 * Lists the active displays, taken from the installed backends or else from the X server through
 * XRandR, and appends those that simulated drivers registered. The X query opens a connection of
 * its own each time and closes it again. The extra sources sit in a map by id behind a mutex and
 * run only after it is released.
 */
#include "platform/display/displaydevices.h"

#include "platform/backends.h"
#include "platform/x11/x11display.h"

#include <QMap>
#include <QMutex>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform {

namespace {
QMutex sMutex;
// The map is sorted by id, so the extra displays appear in the order of their ids, not of their
// registration.
QMap<QString, std::function<QList<DisplayDevice>()>> sExtra;

QList<DisplayDevice> x11Screens()
{
    QList<DisplayDevice> out;
    Display *dpy = openX11Display();
    // The only way to an empty list: past this point there is at least one entry, which
    // out.first() below relies on.
    if (!dpy)
        return out;
    const Window root = DefaultRootWindow(dpy);
    int evBase = 0, errBase = 0;
    if (XRRQueryExtension(dpy, &evBase, &errBase)) {
        // The "Current" call returns what the server already knows, without the slow probing of
        // the outputs.
        XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, root);
        const RROutput primary = XRRGetOutputPrimary(dpy, root);
        if (res) {
            for (int i = 0; i < res->noutput; ++i) {
                XRROutputInfo *info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
                if (!info)
                    continue;
                // A connected output without a CRTC is switched off and has no mode or position to
                // report.
                if (info->connection == RR_Connected && info->crtc) {
                    XRRCrtcInfo *crtc = XRRGetCrtcInfo(dpy, res, info->crtc);
                    if (crtc && crtc->width > 0 && crtc->height > 0) {
                        DisplayDevice d;
                        d.description = QString::fromLocal8Bit(info->name, info->nameLen);
                        d.width = int(crtc->width);
                        d.height = int(crtc->height);
                        d.left = crtc->x;
                        d.top = crtc->y;
                        d.primary = res->outputs[i] == primary;
                        out.append(d);
                    }
                    if (crtc)
                        XRRFreeCrtcInfo(crtc);
                }
                XRRFreeOutputInfo(info);
            }
            XRRFreeScreenResources(res);
        }
    }
    // Without XRandR, or with no active output, the whole X screen stands as a single display at
    // 0,0.
    if (out.isEmpty()) {
        DisplayDevice d;
        d.description = QStringLiteral("screen");
        d.width = DisplayWidth(dpy, DefaultScreen(dpy));
        d.height = DisplayHeight(dpy, DefaultScreen(dpy));
        out.append(d);
    }
    // The first screen counts as primary when the server names none.
    bool anyPrimary = false;
    for (const DisplayDevice &d : qAsConst(out))
        anyPrimary = anyPrimary || d.primary;
    // The sort is stable, so only the primary display moves: A, B (primary), C becomes B, A, C.
    if (!anyPrimary)
        out.first().primary = true;
    else
        std::stable_sort(out.begin(), out.end(),
                         [](const DisplayDevice &a, const DisplayDevice &b) { return a.primary && !b.primary; });
    XCloseDisplay(dpy);
    return out;
}
} // namespace

QList<DisplayDevice> displayDevices()
{
    std::function<QList<DisplayDevice>()> base;
    QList<std::function<QList<DisplayDevice>()>> extra;
    {
        // The sources are copied so that they run without the lock; one that adds or removes a
        // source would otherwise block itself. A source removed meanwhile may still run once from
        // the copy.
        QMutexLocker lock(&sMutex);
        extra = sExtra.values();
    }
    base = backends()->displays;
    QList<DisplayDevice> out = base ? base() : x11Screens();
    for (const auto &source : qAsConst(extra))
        out += source();
    return out;
}

// An id already in use has its source replaced. The source runs on whichever thread calls
// displayDevices().
void setExtraDisplaySource(const QString &id, std::function<QList<DisplayDevice>()> source)
{
    QMutexLocker lock(&sMutex);
    sExtra.insert(id, std::move(source));
}

void removeExtraDisplaySource(const QString &id)
{
    QMutexLocker lock(&sMutex);
    sExtra.remove(id);
}

} // namespace platform
