#pragma once
// What the user and the receiver see of the main window's cast, for the window
// tests against the receiver simulator: the window's casting bar, the casting
// session's control connection at the receiver, and the heartbeat's word that
// the client casts ("Status: 1" in every heartbeat request while it does).
#include "receiver_sim/receiversim.h"
#include "windowwidgets.h"

#include <QString>
#include <QWidget>

// The window shows its casting bar (the session's first frame went out).
inline bool castingBarShown(const QWidget &window)
{
    return windowWidget<QWidget>(window, "widget_connectedPage_share_bottom")->isVisibleTo(&window);
}

// The window casts as both see it: its casting bar shows and the receiver holds
// the control connection of one casting session.
inline bool castSeen(const QWidget &window, const receiversim::ReceiverSim &sim)
{
    return castingBarShown(window) && sim.connectionCount(receiversim::Channel::Session) == 1;
}

// The "Status" of the client's heartbeats from now on: that of the second
// request to come, since the first may have been written before now (1: casting,
// 0: not; -1: no second request within 10 s).
inline int heartbeatStatusFromNow(receiversim::ReceiverSim &sim)
{
    receiversim::SimRecorder *r = sim.recorder();
    const QString options = QStringLiteral("options");
    const int from = r->count(receiversim::Channel::Heartbeat, options);
    if (!r->waitFor(receiversim::Channel::Heartbeat, options, from + 2, 10000))
        return -1;
    bool ok = false;
    const int status = r->last(receiversim::Channel::Heartbeat, options)
                           .fields.value(QStringLiteral("Status"))
                           .toString()
                           .toInt(&ok);
    return ok ? status : -1;
}

// What the receiver hears of a cast from now on: 1 when the heartbeat says the
// client casts and one casting session's control connection is open, 0 when the
// heartbeat says it does not and no such connection is open, -1 otherwise (the
// two disagree, or no heartbeat came).
inline int castHeard(receiversim::ReceiverSim &sim)
{
    const int status = heartbeatStatusFromNow(sim);
    const int sessions = sim.connectionCount(receiversim::Channel::Session);
    if (status == 1 && sessions == 1)
        return 1;
    if (status == 0 && sessions == 0)
        return 0;
    return -1;
}
