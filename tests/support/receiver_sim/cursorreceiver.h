#pragma once
// UDP cursor datagrams: a 32-byte little-endian header and a PNG.

#include <QObject>
#include <QUdpSocket>

namespace receiversim {

class ReceiverSim;

class CursorReceiver : public QObject {
    Q_OBJECT
public:
    explicit CursorReceiver(ReceiverSim *sim, QObject *parent = nullptr);
    bool bind(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_socket.localPort(); }

private slots:
    void onReadyRead();

private:
    void handle(const QByteArray &d, const QString &peer);

    ReceiverSim *m_sim;
    QUdpSocket m_socket;
};

} // namespace receiversim
