#include "platform/input/portalinputinjector.h"

#include "platform/input/desktoparea.h"
#include "platform/input/evdevbutton.h"
#include "platform/input/inputlog.h"
#include "platform/input/portalnotifyqueue.h"
#include "platform/vdisplay/portalmonitordriver.h"


#include <xkbcommon/xkbcommon.h>

namespace platform {

namespace {
const char *deviceName(uint device)
{
    switch (device) {
    case RemoteKeyboard: return "keyboard";
    case RemotePointer: return "pointer";
    default: return "touch screen";
    }
}
} // namespace

void PortalInputInjector::setDesktopArea(const QRect &area)
{
    QMutexLocker lock(&m_mutex);
    m_areaOverride = area;
    m_area = QRect();
}

bool PortalInputInjector::session(uint device, RemoteDesktopSession *out)
{
    const RemoteDesktopSession s = activeRemoteDesktop();
    QMutexLocker lock(&m_mutex);
    if (!s.isValid()) {
        if (!m_saidNoSession)
            qCInfo(lcPlatformInput)
                << "remote input: no RemoteDesktop session of a whole-desktop cast or extended screen, input dropped";
        m_saidNoSession = true;
        return false;
    }
    m_saidNoSession = false;
    if (s.handle != m_handle) {
        m_handle = s.handle;
        m_saidDropped = 0;
        m_wheelRest = 0;
        m_slotsDown = 0;
        m_buttonsDown.clear();
        m_area = QRect();
        m_saidUnplugged = false;
        m_saidUnreachable = false;
        m_pointerOff = false;
    }
    if (!(s.devices & device)) {
        if (!(m_saidDropped & device))
            qCWarning(lcPlatformInput) << "remote input: the" << deviceName(device)
                                       << "was not granted by the user, its input is dropped";
        m_saidDropped |= device;
        return false;
    }
    *out = s;
    return true;
}

bool PortalInputInjector::placeable(RemoteDesktopSession *s)
{
    if (!s->addedMonitor)
        return true;
    // The added monitor's size is what its stream negotiates now (the desktop adds it
    // at that size), and the positions are in its own coordinates.
    const ExtendedScreenStream extended = extendedScreenStream();
    QMutexLocker lock(&m_mutex);
    if (extended.node != s->node || extended.size.isEmpty()) {
        if (!m_saidUnplugged)
            qCInfo(lcPlatformInput) << "remote input: the extended screen's monitor is not plugged in, its"
                                    << "pointer and touch input is dropped";
        m_saidUnplugged = true;
        return false;
    }
    m_saidUnplugged = false;
    s->logicalSize = extended.size;
    return true;
}

QPointF PortalInputInjector::toStream(const QPoint &pos, const RemoteDesktopSession &s)
{
    if (s.addedMonitor)
        return toSize(pos, QRect(QPoint(0, 0), s.logicalSize), s.logicalSize);
    QRect area;
    {
        QMutexLocker lock(&m_mutex);
        area = m_areaOverride.isValid() ? m_areaOverride : m_area;
    }
    if (!area.isValid()) {
        area = inputDesktopArea();
        QMutexLocker lock(&m_mutex);
        m_area = area;
    }
    // The stream's own coordinates are the desktop's logical ones: a scaled output's
    // buffer is larger, and the portal places input by the logical size.
    return toSize(pos, area, s.logicalSize.isValid() ? s.logicalSize : area.size());
}

QPointF PortalInputInjector::toSize(const QPoint &pos, const QRect &area, const QSize &size)
{
    const double x = (pos.x() - area.left() + 0.5) * size.width() / area.width();
    const double y = (pos.y() - area.top() + 0.5) * size.height() / area.height();
    return QPointF(qBound(0.0, x, double(size.width())), qBound(0.0, y, double(size.height())));
}

bool PortalInputInjector::reachable(const RemoteDesktopSession &s, const QPointF &p)
{
    const QSize named = s.namedSize;
    const bool ok = named.isValid() && !named.isEmpty() && p.x() >= 0 && p.y() >= 0 && p.x() <= named.width()
                    && p.y() <= named.height();
    QMutexLocker lock(&m_mutex);
    m_pointerOff = !ok;
    if (!ok && !m_saidUnreachable) {
        if (named.isEmpty())
            qCWarning(lcPlatformInput) << "remote input: the desktop portal named no size for the screen's stream,"
                                       << "the receiver's pointer and touch input does not reach that screen";
        else
            qCWarning(lcPlatformInput) << "remote input: the screen's stream is larger than the" << named
                                       << "the desktop portal named, the receiver's pointer and touch input beyond"
                                       << "it does not reach that screen";
        m_saidUnreachable = true;
    }
    return ok;
}

bool PortalInputInjector::pointerReaches(const RemoteDesktopSession &s)
{
    if (s.namedSize.isEmpty())
        return reachable(s, QPointF());
    QMutexLocker lock(&m_mutex);
    return !m_pointerOff;
}

bool PortalInputInjector::notify(const RemoteDesktopSession &s, const QString &method, const QList<QVariant> &args,
                                 portalnotify::Kind kind, const QString &what)
{
    // Queued, never waited for here: the portal takes them one at a time, in order.
    // A session the desktop ends is seen through its Closed signal.
    portalnotify::Call c;
    c.service = s.service;
    c.handle = s.handle;
    c.method = method;
    c.args = args;
    c.kind = kind;
    c.what = what;
    return portalnotify::enqueue({c});
}

bool PortalInputInjector::moveTo(const QPoint &pos)
{
    RemoteDesktopSession s;
    if (!session(RemotePointer, &s) || !placeable(&s))
        return false;
    const QPointF p = toStream(pos, s);
    if (!reachable(s, p))
        return false;
    return notify(s, QStringLiteral("NotifyPointerMotionAbsolute"), {s.node, p.x(), p.y()}, portalnotify::Kind::Move,
                  QStringLiteral("pointer"));
}

bool PortalInputInjector::button(MouseButton b, bool down)
{
    RemoteDesktopSession s;
    if (!session(RemotePointer, &s))
        return false;
    const int code = int(evdevButton(b));
    {
        QMutexLocker lock(&m_mutex);
        // What this session pressed comes up wherever the pointer is; a press that
        // never went (off the screen the portal takes) leaves nothing to lift, and its
        // release would only reach whatever the user holds on their own screens.
        if (!down && !m_buttonsDown.contains(code))
            return true;
    }
    if (down && !pointerReaches(s))
        return false;
    const bool sent = notify(s, QStringLiteral("NotifyPointerButton"), {code, uint(down ? 1 : 0)},
                             down ? portalnotify::Kind::Press : portalnotify::Kind::Release,
                             QStringLiteral("button %1").arg(code));
    if (sent) {
        QMutexLocker lock(&m_mutex);
        if (down)
            m_buttonsDown.insert(code);
        else
            m_buttonsDown.remove(code);
    }
    return sent;
}

bool PortalInputInjector::wheel(int amount)
{
    RemoteDesktopSession s;
    if (!session(RemotePointer, &s) || !pointerReaches(s))
        return false;
    int steps = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Whole notches; parts add up. The portal's steps count towards the user:
        // a wheel turned away from the user (positive here) scrolls up.
        m_wheelRest += amount;
        steps = m_wheelRest / 120;
        m_wheelRest -= steps * 120;
    }
    if (steps == 0)
        return true;
    return notify(s, QStringLiteral("NotifyPointerAxisDiscrete"), {uint(0), -steps}, portalnotify::Kind::Other,
                  QString());
}

bool PortalInputInjector::keysym(quint32 sym, bool down)
{
    RemoteDesktopSession s;
    if (!session(RemoteKeyboard, &s))
        return false;
    return notify(s, QStringLiteral("NotifyKeyboardKeysym"), {int(sym), uint(down ? 1 : 0)},
                  down ? portalnotify::Kind::Press : portalnotify::Kind::Release, QStringLiteral("key %1").arg(sym));
}

bool PortalInputInjector::key(quint32 sym, bool down)
{
    return keysym(sym, down);
}

bool PortalInputInjector::virtualKey(quint8 vk, bool down)
{
    const quint32 sym = virtualKeyToKeysym(vk);
    return sym && keysym(sym, down);
}

bool PortalInputInjector::typeCharacter(uint codePoint)
{
    if (codePoint == 0 || codePoint > 0x10FFFF)
        return false;
    // The desktop finds the key for the symbol in its own layout.
    const xkb_keysym_t sym = xkb_utf32_to_keysym(codePoint);
    if (sym == XKB_KEY_NoSymbol)
        return false;
    return keysym(sym, true) && keysym(sym, false);
}

bool PortalInputInjector::injectTouch(const QVector<TouchContact> &contacts)
{
    const RemoteDesktopSession any = activeRemoteDesktop();
    // A portal that offers no touch screen at all: the first contact drives the
    // pointer, as where touch cannot be injected. One the user refused: dropped.
    if (any.isValid() && !(any.requested & RemoteTouchscreen))
        return m_touchAsPointer.inject(*this, contacts);
    RemoteDesktopSession s;
    if (!session(RemoteTouchscreen, &s) || !placeable(&s))
        return false;
    bool ok = true;
    for (const TouchContact &c : contacts) {
        if (c.pointerId < 0 || c.pointerId > 31)
            continue;
        const uint slot = uint(c.pointerId);
        const uint bit = 1u << slot;
        const QPointF p = toStream(c.location, s);
        // A contact the portal would refuse goes nowhere: not pressed, not moved.
        if (!(c.pointerFlags & TouchUp) && !reachable(s, p)) {
            ok = false;
            continue;
        }
        bool wasDown;
        {
            QMutexLocker lock(&m_mutex);
            wasDown = m_slotsDown & bit;
            if (c.pointerFlags & TouchDown)
                m_slotsDown |= bit;
            else if (c.pointerFlags & TouchUp)
                m_slotsDown &= ~bit;
        }
        const QString contact = QStringLiteral("touch %1").arg(slot);
        // A slot is pressed once and lifted once: a repeated "down" moves it, and an
        // "up" or a move of a slot not down sends nothing.
        if ((c.pointerFlags & TouchDown) && !wasDown)
            ok = notify(s, QStringLiteral("NotifyTouchDown"), {s.node, slot, p.x(), p.y()}, portalnotify::Kind::Press,
                        contact)
                 && ok;
        else if ((c.pointerFlags & (TouchDown | TouchUpdate)) && wasDown)
            ok = notify(s, QStringLiteral("NotifyTouchMotion"), {s.node, slot, p.x(), p.y()},
                        portalnotify::Kind::Move, contact)
                 && ok;
        else if ((c.pointerFlags & TouchUp) && wasDown)
            ok = notify(s, QStringLiteral("NotifyTouchUp"), {slot}, portalnotify::Kind::Release, contact) && ok;
    }
    return ok;
}

} // namespace platform
