#pragma once

class ISessionCursor;

// The remote-input receiver as the casting session drives it. It runs its own thread
// from creation on; deleting it ends that thread.
class ISessionInput
{
public:
    virtual ~ISessionInput() = default;
    // The cursor sender that follows injected pointer moves, or null.
    virtual void setMouse(ISessionCursor *cursor) = 0;
    // While set, input events from the receiver are dropped.
    virtual void setPause(bool pause) = 0;
};
