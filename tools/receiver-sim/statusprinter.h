#pragma once
// Prints one status line per second: connections, video rate, audio
// packets, cursor datagrams and input events sent.

#include <QObject>
#include <QTimer>

namespace receiversim {
class ReceiverSim;
}

class StatusPrinter : public QObject {
    Q_OBJECT
public:
    explicit StatusPrinter(receiversim::ReceiverSim *sim, QObject *parent = nullptr);

private slots:
    void print();

private:
    receiversim::ReceiverSim *m_sim;
    QTimer m_timer;
    int m_lastFrames = 0;
    qint64 m_lastBytes = 0;
    int m_lastAudio = 0;
};
