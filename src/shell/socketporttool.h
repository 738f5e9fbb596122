#pragma once
#include <QAtomicInt>
#include <QByteArray>

// The receiver's service ports. Defaults are the receiver's fixed ports; a receiver
// with movable ports sends its table, which pausePortJson applies.
class socketPortTool
{
public:
    static constexpr int DefaultVideoPort = 51030;
    static constexpr int DefaultRtspPort = 51040;
    static constexpr int DefaultHeartbeatPort = 51060;
    static constexpr int DefaultRemoteControlPort = 52020;
    static constexpr int DefaultMirrorStatePort = 52030;
    static constexpr int DefaultMessagePort = 57395;
    static constexpr int DefaultUnusedPort = 54696;

    static socketPortTool *getInstance();

    int getVideoPort() const { return m_ports[0].loadAcquire(); }
    int getRtspPort() const { return m_ports[1].loadAcquire(); }
    int getHeartbeatPort() const { return m_ports[2].loadAcquire(); }
    int getRemoteControlPort() const { return m_ports[3].loadAcquire(); }
    int getMirrorStatePort() const { return m_ports[4].loadAcquire(); }
    int getMessagePort() const { return m_ports[5].loadAcquire(); }

    void resetPorts();
    // Applies a port-table reply such as {"hasChanged": true, "ports": {"51030": 51130}}.
    void pausePortJson(const QByteArray &reply);

private:
    socketPortTool();
    QAtomicInt m_ports[7];
};
