#pragma once
#include <QByteArray>
#include <QtGlobal>

namespace platform {

// System-wide hot keys, named as the client's design names them: a virtual-key
// code and native modifier flags (1 Alt, 2 Control, 4 Shift, 8 the logo key).
// On X11 each is a passive key grab on the root window through a connection of
// our own; its key presses are handed to the application's native event filters
// as "xcb_generic_event_t" events. Use from the GUI thread only.
namespace globalhotkeys {

enum NativeModifier : quint32 { ModAlt = 1, ModControl = 2, ModShift = 4, ModWin = 8 };

// False when there is no display, the key has no key on this keyboard (virtual
// key 0 included: grabbing it would take every key), another client holds the
// combination, or this process registered it already.
bool registerHotKey(quint32 virtualKey, quint32 modifiers);
// False when this process did not register the combination.
bool unregisterHotKey(quint32 virtualKey, quint32 modifiers);

// In a native event filter: whether message is the press of one of our hot keys,
// and which. Only events of our own connection match.
bool hotKeyFromNativeEvent(const QByteArray &eventType, void *message, quint32 *virtualKey,
                           quint32 *modifiers);

} // namespace globalhotkeys
} // namespace platform
