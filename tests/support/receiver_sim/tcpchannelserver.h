#pragma once
// Base of every TCP service of the simulator: accepts connections, buffers
// what each client sends, applies the channel's fault and hands complete
// messages to the subclass. Bad input ends with a logged error and a closed
// connection.

#include "receiver_sim/simtypes.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSharedPointer>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace receiversim {

class ReceiverSim;

class TcpChannelServer : public QObject {
    Q_OBJECT
public:
    TcpChannelServer(ReceiverSim *sim, Channel channel, QObject *parent = nullptr);
    ~TcpChannelServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    void close();
    quint16 port() const { return m_port; }
    int connectionCount() const { return m_conns.size(); }
    // What the open connections have not yet handed to the system.
    qint64 bytesToWrite() const;
    Channel channel() const { return m_channel; }

    // Writes bytes to every open connection (faults apply).
    void broadcast(const QByteArray &bytes);
    // Re-reads the fault of this channel (listening or refusing).
    void applyFault();

protected:
    struct Conn {
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        qint64 received = 0;
        bool closing = false;
        bool repliedOnce = false;
        QString peer;
        QVariantMap state; // per-connection scratch of the subclass
    };
    using ConnPtr = QSharedPointer<Conn>;

    // Consumes complete messages from c.buffer. Returns false on bad input;
    // the base then logs `error` and closes the connection.
    virtual bool consume(Conn &c, QString &error) = 0;
    virtual void onConnected(Conn &c) { Q_UNUSED(c) }
    virtual void onDisconnected(Conn &c) { Q_UNUSED(c) }
    // The bytes sent in place of a reply under MalformedReplies.
    virtual QByteArray malformed(const QByteArray &reply) const;

    // Sends a reply on one connection, with the channel's fault applied.
    void reply(Conn &c, const QByteArray &bytes);
    // Writes without any fault (used for pushes that are not replies too).
    void writeRaw(Conn &c, const QByteArray &bytes);
    void dropConnection(Conn &c, const QString &why);
    QList<ConnPtr> connections() const { return m_conns.values(); }

    ReceiverSim *m_sim;
    Channel m_channel;

private slots:
    void onNewConnection();
    void onReadyRead();
    void onSlowTick();

private:
    void readFrom(const ConnPtr &c, qint64 maxBytes);
    void writeSplit(Conn &c, const QByteArray &bytes, int delayMs);
    void writeEndless(Conn &c, const QByteArray &bytes, qint64 capBytes);

    QTcpServer m_server;
    QHostAddress m_address;
    quint16 m_port = 0;
    bool m_listening = false;
    QHash<QTcpSocket *, ConnPtr> m_conns;
    QTimer m_slowTimer;
};

} // namespace receiversim
