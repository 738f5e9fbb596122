#pragma once
#include "connect/discovereddevice.h"

#include <QAtomicInt>
#include <QHostAddress>
#include <QMutex>
#include <QThread>

class DiscoveryLoop;
class QUdpSocket;

// Broadcast discovery worker: probes every few seconds on UDP 48689, reads the
// receivers' replies and hands each pass's finds to the GUI thread.
class desktop_mdns : public QThread
{
    Q_OBJECT
public:
    struct Config
    {
        QHostAddress bindAddress = QHostAddress::Any;
        quint16 bindPort = 48689;
        quint16 probePort = 48689;
        quint32 probeIntervalMs = 4000;
        // Datagrams read in one pass; the rest wait in the socket for the next
        // pass (right after this one). 256 covers every receiver of a building
        // answering one probe in one or two passes, while a flood of spoofed
        // replies costs at most this much work (and one list this long) a pass.
        int maxRepliesPerPass = 256;
    };

    desktop_mdns();
    explicit desktop_mdns(const Config &config);
    ~desktop_mdns() override;

    // Sets the running flag and starts the thread with inherited priority.
    void start();
    // Ends the loop and waits for the thread.
    void stop();
    // While paused the worker neither reads replies nor probes; they resume at once.
    void setPause(bool paused);
    bool isPaused() const { return m_paused.loadRelaxed() != 0; }

    void broadcastToInterfaces(QUdpSocket *socket, const char *datagram, int length);
    static void fillProbe(char *datagram);

signals:
    // list: DiscoveredDeviceList* owned by the receiving slot (see takeDeviceList).
    void notifyResults(void *list);

protected:
    void run() override;

private:
    friend class DiscoveryLoop;
    void readReplies(QUdpSocket *socket);
    void sendProbe(QUdpSocket *socket, const QByteArray &probe);

    Config m_config;
    QAtomicInt m_running;
    QAtomicInt m_paused;
    QMutex m_loopMutex;
    DiscoveryLoop *m_loop = nullptr; // the running loop's, for setPause
};
