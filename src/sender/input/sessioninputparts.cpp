/*
 * Sets only the cursor and input makers; each call allocates a new object for the given receiver,
 * returned as a raw pointer.
 */
#include "sender/input/sessioninputparts.h"

#include "sender/cursor/desktop_mouse.h"
#include "sender/input/pointercontrl.h"

void addCursorAndInputParts(SessionComponentFactory &factory)
{
    factory.createCursor = [](const QString &receiver) -> ISessionCursor * { return new desktop_mouse(receiver); };
    factory.createInput = [](const QString &receiver) -> ISessionInput * { return new pointercontrl(receiver); };
}
