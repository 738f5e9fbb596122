/*
 * Registers key combinations with the platform and turns its native hot-key events into
 * activated() signals. setShortcut() splits a Qt chord into key and modifiers, translates both to
 * native codes and enters the object under that native pair in a registry shared by the process.
 * Events take the way back: one filter hands them to dispatch(), which looks up the pair and
 * signals the object found. The first private part installs the filter and the platform handlers,
 * and the last one removes them. The count and the registry have no locking, so hot keys belong on
 * one thread.
 */
#include "shell/hot_keys/qxtglobalshortcutprivate.h"

#include "platform/hotkeys/globalhotkeys.h"
#include "shell/hot_keys/qxtglobalshortcut.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

namespace hk = platform::globalhotkeys;

int QxtGlobalShortcutPrivate::sRef = 0;

namespace {
constexpr int ModifierBits = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier
                             | Qt::MetaModifier;

QString chordText(int key, int mods)
{
    return QKeySequence(key | mods).toString(QKeySequence::PortableText);
}

// The one filter of the process; it outlives every private part, so destroying
// the objects in any order never leaves a dangling filter installed.
class ProcessFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        QxtGlobalShortcutPrivate::dispatch(eventType, message);
        // False lets the event travel on to Qt and other filters.
        return false;
    }
};

ProcessFilter &processFilter()
{
    static ProcessFilter filter;
    return filter;
}

// Every registered object hears that the desktop's triggers may have changed.
void triggersChanged()
{
    // A slot may delete a hot key or change the registry while the signals go out, so the loop
    // runs over a copy made of guarded pointers and skips those that have become null.
    QList<QPointer<QxtGlobalShortcut>> shortcuts;
    for (QxtGlobalShortcut *s : QxtGlobalShortcutPrivate::registry())
        shortcuts.append(s);
    for (const QPointer<QxtGlobalShortcut> &s : shortcuts)
        if (s)
            emit s->systemTriggerChanged();
}
// A hot key the desktop did not bind after all (it binds them later than
// registration, with the user's consent): warned as a refused registration is.
void refused(quint32 virtualKey, quint32 modifiers)
{
    // value() yields null for a pair no object holds, so a late refusal of a combination already
    // released is ignored.
    const QxtGlobalShortcut *s = QxtGlobalShortcutPrivate::registry().value(qMakePair(virtualKey, modifiers));
    if (s)
        qWarning() << "QxtGlobalShortcut failed to register:" << s->shortcut().toString(QKeySequence::PortableText);
}
} // namespace

QHash<QPair<quint32, quint32>, QxtGlobalShortcut *> &QxtGlobalShortcutPrivate::registry()
{
    static QHash<QPair<quint32, quint32>, QxtGlobalShortcut *> shortcuts;
    return shortcuts;
}

QxtGlobalShortcutPrivate::QxtGlobalShortcutPrivate()
{
    // Only the step from 0 to 1 installs. The event dispatcher must exist by then, because later
    // objects do not try again while the count is above zero.
    if (sRef++ == 0) {
        if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance())
            d->installNativeEventFilter(&processFilter());
        hk::setSystemTriggerHandler(triggersChanged);
        hk::setRefusalHandler(refused);
    }
}

QxtGlobalShortcutPrivate::~QxtGlobalShortcutPrivate()
{
    if (--sRef == 0) {
        if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance())
            d->removeNativeEventFilter(&processFilter());
        hk::setSystemTriggerHandler({});
        hk::setRefusalHandler({});
    }
}

quint32 QxtGlobalShortcutPrivate::nativeModifiers(int m)
{
    quint32 native = 0;
    if (m & Qt::ShiftModifier)
        native |= hk::ModShift;
    if (m & Qt::ControlModifier)
        native |= hk::ModControl;
    if (m & Qt::AltModifier)
        native |= hk::ModAlt;
    if (m & Qt::MetaModifier)
        native |= hk::ModWin;
    return native;
}

quint32 QxtGlobalShortcutPrivate::nativeKeycode(int k)
{
    // For these keys Qt's code and the virtual key are the same number, such as 0x41 for A.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)
        || k == Qt::Key_Space)
        return quint32(k);
    // F1 to F24 are consecutive in both numberings: F5 is 0x70 + 4 = 0x74.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return quint32(0x70 + (k - Qt::Key_F1));
    switch (k) {
    case Qt::Key_Asterisk: return 0x6A;
    case Qt::Key_Plus: return 0x6B;
    case Qt::Key_Comma: return 0x6C;
    case Qt::Key_Minus: return 0x6D;
    case Qt::Key_Slash: return 0x6F;
    case Qt::Key_Escape: return 0x1B;
    // Qt reports Shift+Tab as Backtab, so both share one code.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Print: return 0x2A;
    case Qt::Key_SysReq: return 0x2C;
    case Qt::Key_Clear: return 0x0C;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_VolumeDown: return 0xAE;
    case Qt::Key_VolumeMute: return 0xAD;
    case Qt::Key_VolumeUp: return 0xAF;
    case Qt::Key_MediaPlay: return 0xB3;
    case Qt::Key_MediaStop: return 0xB2;
    case Qt::Key_MediaPrevious: return 0xB1;
    case Qt::Key_MediaNext: return 0xB0;
    default: return 0;
    }
}

bool QxtGlobalShortcutPrivate::setShortcut(const QKeySequence &shortcut)
{
    if (shortcut.isEmpty()) {
        key = 0;
        mods = 0;
    } else {
        // Only the first chord of a sequence is used. Ctrl+Shift+A splits into two modifier bits
        // and key 0x41, which become flags 2 | 4 = 6 and virtual key 0x41.
        const int chord = shortcut[0];
        mods = chord & ModifierBits;
        key = chord & ~ModifierBits;
    }
    const quint32 vk = nativeKeycode(key);
    const quint32 flags = nativeModifiers(mods);
    if (hk::registerHotKey(vk, flags)) {
        registry().insert(qMakePair(vk, flags), &qxt_p());
        // describe() acts only on a pair the registry assigns to this object, so it has to follow
        // the insert.
        describe();
        return true;
    }
    qWarning() << "QxtGlobalShortcut failed to register:" << chordText(key, mods);
    return false;
}

bool QxtGlobalShortcutPrivate::unsetShortcut()
{
    bool ok = false;
    const quint32 vk = nativeKeycode(key);
    const quint32 flags = nativeModifiers(mods);
    const auto pair = qMakePair(vk, flags);
    // The registry is asked first, so an object that does not hold the pair, for instance after a
    // refused registration, cannot release another object's hot key.
    if (registry().value(pair) == &qxt_p() && hk::unregisterHotKey(vk, flags)) {
        registry().remove(pair);
        ok = true;
    } else {
        qWarning() << "QxtGlobalShortcut failed to unregister:" << chordText(key, mods);
    }
    // Cleared on failure too, so the object counts as having no hot key afterwards.
    key = 0;
    mods = 0;
    return ok;
}

void QxtGlobalShortcutPrivate::describe()
{
    const quint32 vk = nativeKeycode(key);
    const quint32 flags = nativeModifiers(mods);
    // An empty description is not sent, and a pair held by another object or by none is left
    // alone.
    if (!description.isEmpty() && registry().value(qMakePair(vk, flags)) == &qxt_p())
        hk::describeHotKey(vk, flags, description);
}

QString QxtGlobalShortcutPrivate::systemTrigger() const
{
    const quint32 vk = nativeKeycode(key);
    const quint32 flags = nativeModifiers(mods);
    if (registry().value(qMakePair(vk, flags)) != &qxt_p())
        return QString();
    return hk::systemTrigger(vk, flags);
}

bool QxtGlobalShortcutPrivate::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    dispatch(eventType, message);
    return false;
}

void QxtGlobalShortcutPrivate::dispatch(const QByteArray &eventType, void *message)
{
    quint32 vk = 0;
    quint32 flags = 0;
    if (hk::hotKeyFromNativeEvent(eventType, message, &vk, &flags)) {
        QxtGlobalShortcut *shortcut = registry().value(qMakePair(vk, flags));
        if (shortcut && shortcut->isEnabled())
            emit shortcut->activated();
    }
}
