#pragma once
// A simulated receiver in a host of a test LAN, on the receivers' fixed ports.
#include "lan/netnsthread.h"
#include "receiver_sim/receiversim.h"

#include <functional>

struct HostedSim
{
    explicit HostedSim(const QString &netns) : thread(netns) {}
    ~HostedSim()
    {
        if (sim) {
            sim->stop();
            thread.deleteInThread(sim);
        }
    }
    // prepare runs before the start, in the test's thread.
    bool start(const receiversim::SimIdentity &id, const std::function<void(receiversim::ReceiverSim *)> &prepare = {})
    {
        if (!thread.startAndWait())
            return false;
        sim = new receiversim::ReceiverSim;
        sim->moveToThread(&thread);
        sim->setIdentity(id);
        if (prepare)
            prepare(sim);
        return sim->start(QHostAddress::AnyIPv4);
    }
    testlan::NetnsThread thread;
    receiversim::ReceiverSim *sim = nullptr;
};
