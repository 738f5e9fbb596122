#pragma once

class ReceivingPorts;

// This PC's side of the start-up check: whether other programs hold the ports
// the client listens on, and whether the family's receiver software runs here
// (it would hold the receiving service's ports).
class LocalPortCheck
{
public:
    // Logs which of the client's ports another process holds and counts the
    // receiving service's ports (51040, 51030) as busy in ports when one of
    // them is held. True when the family's receiver software runs on this PC:
    // the user is then asked to close it.
    static bool checkLocalPorts(ReceivingPorts &ports);
    // Whether the family's receiver software runs on this PC (it holds its
    // shared segment).
    static bool isLocalServerRunning();
};
