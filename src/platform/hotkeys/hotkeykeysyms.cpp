/*
 * Turns virtual-key codes into X keysyms and builds a shortcut's trigger text from them. The text
 * function depends on the lookup: a result of 0, or a keysym Xlib has no name for, ends as an
 * empty string. Both are plain computations with no shared state, and neither needs a connection
 * to an X display.
 */
#include "platform/hotkeys/hotkeykeysyms.h"

#include "platform/hotkeys/globalhotkeys.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace platform {
namespace globalhotkeys {

quint32 keysymForVirtualKey(quint32 vk)
{
    // Letters map to the lowercase keysyms, so 0x4D gives XK_a + 12, which is XK_m. Shift
    // therefore shows up only as a modifier word, never in the case of the letter.
    if (vk >= 0x41 && vk <= 0x5A)
        return XK_a + (vk - 0x41);
    if (vk >= 0x30 && vk <= 0x39)
        return XK_0 + (vk - 0x30);
    // X numbers its function keys consecutively, so an offset is enough: 0x7B gives XK_F1 + 11,
    // which is XK_F12, and 0x87 gives XK_F24.
    if (vk >= 0x70 && vk <= 0x87)
        return XK_F1 + (vk - 0x70);
    switch (vk) {
    case 0x20: return XK_space;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6C: return XK_KP_Separator;
    case 0x6D: return XK_KP_Subtract;
    case 0x6F: return XK_KP_Divide;
    case 0x1B: return XK_Escape;
    case 0x09: return XK_Tab;
    case 0x08: return XK_BackSpace;
    case 0x0D: return XK_Return;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x13: return XK_Pause;
    case 0x2A: return XK_Print;
    case 0x2C: return XK_Sys_Req;
    case 0x0C: return XK_Clear;
    case 0x24: return XK_Home;
    case 0x23: return XK_End;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0xAE: return XF86XK_AudioLowerVolume;
    case 0xAD: return XF86XK_AudioMute;
    case 0xAF: return XF86XK_AudioRaiseVolume;
    case 0xB3: return XF86XK_AudioPlay;
    case 0xB2: return XF86XK_AudioStop;
    case 0xB1: return XF86XK_AudioPrev;
    case 0xB0: return XF86XK_AudioNext;
    default: return 0;
    }
}

QString triggerText(quint32 virtualKey, quint32 modifiers)
{
    const quint32 keysym = keysymForVirtualKey(virtualKey);
    // The returned name belongs to Xlib's static storage and must not be freed or modified.
    const char *name = keysym ? XKeysymToString(keysym) : nullptr;
    if (!name)
        return QString();
    // The word order is fixed whatever bits are set: control and shift with 0x70 give
    // "CTRL+SHIFT+F1".
    QString text;
    if (modifiers & ModControl)
        text += QLatin1String("CTRL+");
    if (modifiers & ModAlt)
        text += QLatin1String("ALT+");
    if (modifiers & ModShift)
        text += QLatin1String("SHIFT+");
    if (modifiers & ModWin)
        text += QLatin1String("LOGO+");
    return text + QLatin1String(name);
}

} // namespace globalhotkeys
} // namespace platform
