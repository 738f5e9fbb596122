#pragma once
#include <QString>
#include <QtGlobal>

namespace platform {
namespace globalhotkeys {

// The X keysym of a virtual key of the hot-key tables; 0 for a key they do not name.
quint32 keysymForVirtualKey(quint32 virtualKey);

// The combination in the form desktops take a shortcut's trigger in ("CTRL+ALT+m":
// the modifier words, then the key's keysym name); empty for a key without a keysym.
QString triggerText(quint32 virtualKey, quint32 modifiers);

} // namespace globalhotkeys
} // namespace platform
