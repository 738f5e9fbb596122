/*
 * Receives audio over UDP and reports what it decodes to the ReceiverSim passed in, which it uses
 * through a plain pointer and does not delete.
 */
#pragma once
// The audio data port: 12-byte RTP-like header, then raw AAC-ELD.

#include <QObject>
#include <QUdpSocket>

#include <memory>

namespace receiversim {

class AacEldDecoder;
class ReceiverSim;

class AudioReceiver : public QObject {
    Q_OBJECT
public:
    explicit AudioReceiver(ReceiverSim *sim, QObject *parent = nullptr);
    // Defined in the .cpp, because unique_ptr can only delete AacEldDecoder where that type is
    // complete.
    ~AudioReceiver() override;
    bool bind(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_socket.localPort(); }

private slots:
    void onReadyRead();

private:
    void handle(const QByteArray &d, const QString &peer);

    ReceiverSim *m_sim;
    QUdpSocket m_socket;
    std::unique_ptr<AacEldDecoder> m_decoder;
    bool m_haveSeq = false;
    quint16 m_nextSeq = 0;
    double m_windowSum = 0;
    qint64 m_windowCount = 0;
};

} // namespace receiversim
