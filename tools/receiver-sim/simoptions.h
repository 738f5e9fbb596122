#pragma once
// Command line of receiver-sim.

#include "pushmode.h"
#include "receiver_sim/hostilehost.h"
#include "receiver_sim/hostilereceiver.h"
#include "receiver_sim/simtypes.h"

#include <QHostAddress>
#include <QStringList>

struct SimOptions {
    receiversim::SimIdentity identity;
    receiversim::SimPorts ports;
    QHostAddress bind = QHostAddress(QHostAddress::AnyIPv4);
    int castWidth = 1920, castHeight = 1080, castFps = 30, castFeature = 1;
    bool headless = false;
    bool events = false;
    int quitAfterSec = 0;
    QHostAddress announceTo;
    quint16 announcePort = 5353;
    PushOptions push; // push.pc set: push to a PC's receiving service instead of serving
    int castMode = -1, mirrorMode = -1; // reported on the JSON channel when not -1
    bool pushOnTvMirror = false; // serve, and push to the PC that asks with TVMirrorStart
    receiversim::HostileOptions hostile; // hostile.pc set: attack a PC's receiving service instead
    bool hostileReceiver = false; // serve, and turn against the client that connects
    receiversim::HostileReceiverOptions hostileReceiverOptions;
};

// Parses the arguments; on failure returns false with a message in *error
// (help and version requests print and exit inside).
bool parseSimOptions(const QStringList &arguments, SimOptions *options, QString *error);
