#pragma once

// The separate cursor channel as the casting session drives it.
class ISessionCursor
{
public:
    virtual ~ISessionCursor() = default;
    virtual void startSendMouse() = 0;
    virtual void stopSendMouse() = 0;
    virtual void pauseSendMouse(bool pause) = 0;
};
