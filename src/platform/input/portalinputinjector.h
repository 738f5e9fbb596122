#pragma once
#include "platform/input/inputinjector.h"
#include "platform/input/portalnotifyqueue.h"
#include "platform/input/remotedesktopsession.h"
#include "platform/input/touchaspointer.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QVariant>

namespace platform {

// Injection through the desktop portal's RemoteDesktop interface, into the session
// of the running cast (activeRemoteDesktop()): the whole desktop's, or the extended
// screen's, whose stream is the monitor the desktop added. Positions go onto that
// session's stream in its logical size (the added monitor's: its own coordinates,
// at the size it negotiated; dropped while it is not plugged in); what the user did
// not grant is dropped, said once per session in the log. Without a session
// everything is dropped.
class PortalInputInjector : public InputInjector
{
public:
    bool moveTo(const QPoint &pos) override;
    bool button(MouseButton button, bool down) override;
    bool wheel(int amount) override;
    bool key(quint32 keysym, bool down) override;
    bool virtualKey(quint8 vk, bool down) override;
    bool typeCharacter(uint codePoint) override;
    bool injectTouch(const QVector<TouchContact> &contacts) override;

    // The desktop the positions given are in (as the remote input maps the
    // receiver's space); empty: the primary screen, as the display devices say.
    void setDesktopArea(const QRect &area);

private:
    // The session when it grants the device; logs a drop once otherwise.
    bool session(uint device, RemoteDesktopSession *out);
    // Positions can be placed on the session's stream (the added monitor is plugged
    // in); fills in the added monitor's size now. Logs a drop once otherwise.
    bool placeable(RemoteDesktopSession *s);
    QPointF toStream(const QPoint &pos, const RemoteDesktopSession &s);
    // The portal takes the position p on the session's stream (within the size Start
    // named). Otherwise the pointer is off that screen until a position is taken again
    // (said once per session): presses and the wheel would land where it is, elsewhere.
    bool reachable(const RemoteDesktopSession &s, const QPointF &p);
    bool pointerReaches(const RemoteDesktopSession &s);
    static QPointF toSize(const QPoint &pos, const QRect &area, const QSize &size);
    bool notify(const RemoteDesktopSession &s, const QString &method, const QList<QVariant> &args,
                portalnotify::Kind kind, const QString &what);
    bool keysym(quint32 sym, bool down);

    QMutex m_mutex;
    QString m_handle;       // the session the state below belongs to
    uint m_saidDropped = 0; // devices whose drop was logged for it
    bool m_saidNoSession = false;
    bool m_saidUnplugged = false;
    bool m_saidUnreachable = false;
    bool m_pointerOff = false; // the last position was not taken
    int m_wheelRest = 0;
    QSet<int> m_buttonsDown;   // buttons this session pressed and has not released
    uint m_slotsDown = 0; // touch slots pressed (bit per slot)
    QRect m_area;
    QRect m_areaOverride;
    TouchAsPointer m_touchAsPointer;
};

} // namespace platform
