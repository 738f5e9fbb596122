#pragma once
#include "sender/sessioncomponentfactory.h"

// Fills in the casting session's makers of the cursor sender and the remote-input
// receiver (receiver address; the cursor port and the remote-input port are the defaults).
void addCursorAndInputParts(SessionComponentFactory &factory);
