/*
 * Runs a simulator on its own event-loop thread; teardown stops it first, then deletes it there.
 */
#include "receiver_sim/receiversimthread.h"

namespace receiversim {

ReceiverSimThread::ReceiverSimThread()
{
    m_thread.setObjectName(QStringLiteral("receiver-sim"));
    m_thread.start();
    m_sim = new ReceiverSim; // no parent: it moves to the thread
    m_sim->moveToThread(&m_thread);
}

ReceiverSimThread::~ReceiverSimThread()
{
    m_sim->stop();
    ReceiverSim *sim = m_sim;
    // Blocks until the delete has run, so it must come before quit().
    QMetaObject::invokeMethod(sim, [sim] { delete sim; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

} // namespace receiversim
