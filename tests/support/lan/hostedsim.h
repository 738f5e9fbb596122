#pragma once
// A receiver simulator living in a receiver host of the test LAN, on the
// receivers' own fixed ports. Header only: link receiver_sim and test_lan.
//
//   testlan::HostedSim host(lan->receiver(0).netns);
//   QVERIFY(host.start(identity));
//   host.sim->recorder()...
#include "lan/netnsthread.h"
#include "receiver_sim/receiversim.h"

#include <QHostAddress>
#include <functional>

namespace testlan {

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
    HostedSim(const HostedSim &) = delete;
    HostedSim &operator=(const HostedSim &) = delete;

    // prepare runs before the services bind (markers, faults, replies).
    bool start(const receiversim::SimIdentity &identity,
               const std::function<void(receiversim::ReceiverSim *)> &prepare = {})
    {
        if (!thread.startAndWait())
            return false;
        sim = new receiversim::ReceiverSim;
        sim->moveToThread(&thread);
        sim->setIdentity(identity);
        if (prepare)
            prepare(sim);
        return sim->start(QHostAddress::AnyIPv4);
    }

    NetnsThread thread;
    receiversim::ReceiverSim *sim = nullptr;
};

} // namespace testlan
