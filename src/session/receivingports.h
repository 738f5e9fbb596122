#pragma once

#include <functional>

// Whether another program held the receiving service's ports (51040, 51030)
// when the client started, and the service's restart once the user has freed
// them. The service starts at once whatever it finds; a server of it that
// could not take its port listens only after the restart.
class ReceivingPorts
{
public:
    // The service as the process runs it: whether both its servers listen
    // (reading this starts the service when it does not run yet), and the
    // restart of whichever does not listen.
    struct Service
    {
        std::function<bool()> listening;
        std::function<void()> restart;
    };

    // Empty members: the process's receiving service.
    explicit ReceivingPorts(Service service = Service());

    // The start-up port check, before the service starts: held by another program.
    void portsChecked(bool held);
    // The user confirmed that the ports are free (the port check dialog).
    void portsFreed() { mBusy = false; }
    // After the port check: starts the service and counts the ports it could
    // not take as busy.
    void startService();
    bool isBusy() const { return mBusy; }
    // The user confirmed the ports are free: when they were busy the service
    // listens again and this returns true (what was made for the first
    // service is made anew); afterwards they count as free.
    bool restartIfBusy();

private:
    Service mService;
    bool mBusy = false;
};
