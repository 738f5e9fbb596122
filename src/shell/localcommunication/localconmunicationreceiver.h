#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <atomic>

class QUdpSocket;

// Listens on a local UDP port for stop requests of other programs on this PC:
// newline-separated JSON objects; a line with a non-null "stopRunning" emits 38.
class LocalConmunicationReceiver : public QThread
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 48700;
    static constexpr int StatusStopRequest = 38;

    explicit LocalConmunicationReceiver(quint16 port = DefaultPort);
    ~LocalConmunicationReceiver() override;

    void startReceive();
    void stopReceive();

    quint16 port() const { return mPort; }

    // Only this PC may ask: loopback or one of its own interface addresses.
    static bool isLocalSender(const QHostAddress &sender);
    // Handles one datagram as the receive loop does.
    void processDatagram(const QByteArray &datagram, const QHostAddress &sender);
    // Emits the stop request for a decoded object that carries a watched key.
    void dealMessage(const QVariantMap &message);

signals:
    void signalNotifyStatus(int status);

protected:
    void run() override;

private:
    void *mReserved = nullptr;
    QUdpSocket *mSocket = nullptr;
    std::atomic<int> mRunning{0};
    std::atomic<int> mStopRequest{0};
    std::atomic<int> mPaused{0};
    int mUnused = 1;
    quint16 mPort;
    const QStringList mWatchedKeys{QStringLiteral("stopRunning")};
};
