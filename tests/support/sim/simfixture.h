#pragma once
// A ReceiverSim in a thread of its own, so a test can use blocking sockets
// against it.

#include "receiver_sim/receiversimthread.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <memory>

class SimFixture {
public:
    SimFixture() : sim(host.sim()) { sim->setPorts(receiversim::SimPorts::ephemeral()); }
    bool start() { return host.start(); }
    receiversim::SimPorts ports() const { return sim->boundPorts(); }

    receiversim::ReceiverSimThread host;
    receiversim::ReceiverSim *sim;
};

// Reads until `n` bytes arrived or no more come for quietMs.
inline QByteArray readSome(QTcpSocket &s, int waitMs = 3000, int quietMs = 100, int n = -1)
{
    QByteArray out;
    if (s.bytesAvailable() == 0 && !s.waitForReadyRead(waitMs))
        return out;
    out += s.readAll();
    while ((n < 0 || out.size() < n) && s.waitForReadyRead(quietMs))
        out += s.readAll();
    return out;
}

inline QByteArray exchange(QTcpSocket &s, const QByteArray &request, int waitMs = 3000)
{
    s.write(request);
    s.flush();
    s.waitForBytesWritten(1000);
    return readSome(s, waitMs);
}

// True when the peer closes the connection within timeoutMs.
inline bool waitClosed(QTcpSocket &s, int timeoutMs = 3000)
{
    QElapsedTimer t;
    t.start();
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < timeoutMs) {
        s.waitForReadyRead(50);
        s.readAll();
    }
    return s.state() != QAbstractSocket::ConnectedState;
}
