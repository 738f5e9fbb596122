#pragma once
// The receiver simulator on 127.0.0.1 in a thread of its own, its free ports (session,
// frames, remote input) in the client's port table; it and its thread end with this.

#include "receiver_sim/receiversim.h"
#include "shell/socketporttool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

class ReceiverThread
{
public:
    ~ReceiverThread()
    {
        if (!sim)
            return;
        sim->stop();
        QMetaObject::invokeMethod(
            sim, [s = sim] { delete s; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    // maxWidth x maxHeight: the largest picture the receiver takes.
    bool start(int maxWidth, int maxHeight, int fps)
    {
        thread.start();
        sim = new receiversim::ReceiverSim;
        sim->moveToThread(&thread);
        sim->setPorts(receiversim::SimPorts::ephemeral());
        sim->setCastingParams(maxWidth, maxHeight, fps, 1);
        if (!sim->start(QHostAddress::LocalHost))
            return false;
        const receiversim::SimPorts p = sim->boundPorts();
        socketPortTool::getInstance()->resetPorts();
        const QJsonObject table{
            {"hasChanged", true},
            {"ports", QJsonObject{{"51040", p.session}, {"51030", p.frames}, {"52020", p.remoteInput}}}};
        socketPortTool::getInstance()->pausePortJson(QJsonDocument(table).toJson());
        return true;
    }

    receiversim::ReceiverSim *sim = nullptr;
    QThread thread;
};
