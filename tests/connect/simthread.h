/*
 * Owns a simulator and the thread that handles its events. The constructor starts the thread and
 * moves the simulator there; a test may then adjust it through sim before calling start(), after
 * which commandPort() gives the bound port.
 */
#pragma once
#include "receiver_sim/receiversim.h"

#include <QThread>

// A simulated receiver running in a thread of its own, on ephemeral ports
// of one loopback address.
class SimThread
{
public:
    SimThread()
    {
        thread.start();
        sim = new receiversim::ReceiverSim;
        sim->moveToThread(&thread);
        sim->setPorts(receiversim::SimPorts::ephemeral());
    }
    ~SimThread()
    {
        sim->stop();
        // The simulator lives in the other thread, so it is deleted there; the blocking call
        // finishes that before the event loop is told to quit.
        QMetaObject::invokeMethod(sim, [s = sim] { delete s; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    bool start(const QString &address) { return sim->start(QHostAddress(address)); }
    quint16 commandPort() const { return sim->boundPorts().command; }
    QStringList commandNames() const
    {
        QStringList out;
        const auto commands = sim->commands();
        for (const receiversim::SimCommand &c : commands)
            out << c.name;
        return out;
    }

    QThread thread;
    receiversim::ReceiverSim *sim = nullptr;
};
