/*
 * Turns contact 0 into pointer moves and left button changes; a failed call makes the result false
 * but does not stop the calls after it.
 */
#include "platform/input/touchaspointer.h"

namespace platform {

bool TouchAsPointer::inject(InputInjector &pointer, const QVector<TouchContact> &contacts)
{
    bool ok = true;
    for (const TouchContact &c : contacts) {
        if (c.pointerId != 0)
            continue;
        if (c.pointerFlags & TouchDown) {
            ok = pointer.moveTo(c.location) && ok;
            ok = pointer.button(MouseButton::Left, true) && ok;
            m_down = true;
        } else if (c.pointerFlags & TouchUpdate) {
            ok = pointer.moveTo(c.location) && ok;
        } else if (c.pointerFlags & TouchUp) {
            // The exchange lets one down lead to one release; a repeated up sends nothing.
            if (m_down.exchange(false))
                ok = pointer.button(MouseButton::Left, false) && ok;
        }
    }
    return ok;
}

} // namespace platform
