#pragma once
// UDP discovery: takes the client's 50-byte command datagrams and answers a
// probe with the receiver's text reply, sent back to the probe's sender.

#include <QObject>
#include <QUdpSocket>

namespace receiversim {

class ReceiverSim;

class DiscoveryResponder : public QObject {
    Q_OBJECT
public:
    explicit DiscoveryResponder(ReceiverSim *sim, QObject *parent = nullptr);
    bool bind(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_socket.localPort(); }

    // "name:name:Lumbrix:feature=hex:feature=hex:feature=hex:address:product"
    static QByteArray replyText(const QString &name, quint32 feature, const QString &address,
                                const QString &productType);

private slots:
    void onReadyRead();

private:
    void handle(const QByteArray &d, const QHostAddress &from, quint16 fromPort);

    ReceiverSim *m_sim;
    QUdpSocket m_socket;
};

} // namespace receiversim
