#pragma once
// A ReceiverSim running in a thread of its own, for tests whose code under
// test blocks the test thread (blocking sockets, waits), so the simulator
// keeps answering meanwhile.
//
//   receiversim::ReceiverSimThread host;
//   host.sim()->setIdentity(id);
//   host.sim()->setPorts(receiversim::SimPorts::ephemeral());
//   QVERIFY(host.start());                 // 127.0.0.1 by default
//   ... host.sim()->boundPorts().command ...

#include "receiver_sim/receiversim.h"

#include <QThread>

namespace receiversim {

class ReceiverSimThread {
public:
    ReceiverSimThread();
    ~ReceiverSimThread(); // stops the simulator, deletes it in its thread, ends the thread
    ReceiverSimThread(const ReceiverSimThread &) = delete;
    ReceiverSimThread &operator=(const ReceiverSimThread &) = delete;

    ReceiverSim *sim() const { return m_sim; }
    bool start(const QHostAddress &bindAddress = QHostAddress(QHostAddress::LocalHost))
    {
        return m_sim->start(bindAddress);
    }
    QThread *thread() { return &m_thread; }

private:
    QThread m_thread;
    ReceiverSim *m_sim = nullptr;
};

} // namespace receiversim
