#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace platform {

// System-wide hot keys, named as the client's design names them: a virtual-key
// code and native modifier flags (1 Alt, 2 Control, 4 Shift, 8 the logo key).
// On X11 each is a passive key grab on the root window through a connection of
// our own; its key presses are handed to the application's native event filters
// as "xcb_generic_event_t" events. On a Wayland desktop whose portal offers
// GlobalShortcuts each is a shortcut bound through the portal, with the desktop's
// consent; its activations are handed to the same filters as "pc_portal_hotkey"
// events. Use from the GUI thread only.
namespace globalhotkeys {

enum NativeModifier : quint32 { ModAlt = 1, ModControl = 2, ModShift = 4, ModWin = 8 };

enum class Backend { None, X11, Portal, Undecided };
// Where the hot keys go, chosen once for the whole process: the X key grabs on an
// X11 session; on a Wayland one the portal's GlobalShortcuts where the desktop's
// probe found them offered (a session opens), else none: there no registration
// succeeds, as X would hand us only the keys pressed in XWayland's windows. Never
// waits: Undecided while the probe has no answer yet; the keys registered meanwhile
// are bound once it is Portal, or each goes to the refusal handler once it is None.
Backend backend();

// False when there is no display, the key has no key on this keyboard (virtual
// key 0 included: grabbing it would take every key), another client holds the
// combination, or this process registered it already. Through the portal, true
// once the hot key is asked for: the desktop binds it later, with the user's
// consent (systemTrigger() then reports its trigger); one it does not bind goes to
// the refusal handler. The same while backend() is Undecided.
bool registerHotKey(quint32 virtualKey, quint32 modifiers);
// False when this process did not register the combination.
bool unregisterHotKey(quint32 virtualKey, quint32 modifiers);

// What a registered hot key does, in the user's words: the desktop shows it when it
// asks the user to allow the shortcut (the X key grabs have no use for it).
void describeHotKey(quint32 virtualKey, quint32 modifiers, const QString &description);
// The trigger the desktop reports for a registered hot key, in its own words (e.g.
// "Ctrl+E"); empty while it has said nothing, and always with the X key grabs, which
// take the combination itself.
QString systemTrigger(quint32 virtualKey, quint32 modifiers);
// Called whenever what systemTrigger() answers may have changed; one handler for
// the process (an empty function removes it).
void setSystemTriggerHandler(std::function<void()> handler);
// Called for each registered hot key the desktop did not bind after all: one it
// left out of its grant, or each of them when it refused, granted none, or the
// binding failed. One handler for the process (an empty function removes it).
void setRefusalHandler(std::function<void(quint32 virtualKey, quint32 modifiers)> handler);
// Whether the hot keys go through the desktop and its last answer bound none of
// them; false while it has not answered.
bool desktopGrantedNone();

// In a native event filter: whether message is the press of one of our hot keys,
// and which. Only events of our own connection match.
bool hotKeyFromNativeEvent(const QByteArray &eventType, void *message, quint32 *virtualKey,
                           quint32 *modifiers);

} // namespace globalhotkeys
} // namespace platform
