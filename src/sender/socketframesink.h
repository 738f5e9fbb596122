#pragma once
#include "sender/iframesink.h"

#include <QAtomicInteger>
#include <QString>

#include <functional>
#include <memory>

class QTcpSocket;

// The receiver's frame port: each packet behind a FrameHeader, written in chunks of
// ChunkSize bytes, each waited out (up to WriteWaitMs) so a slow receiver slows the
// pipeline instead of filling our memory. The socket is made by open and lives in the
// thread that opened it.
class SocketFrameSink : public IFrameSink
{
public:
    static constexpr int ChunkSize = 600;
    static constexpr int SendBufferSize = 800;
    static constexpr int ConnectWaitMs = 3000;
    static constexpr int WriteWaitMs = 3000;
    // Bytes that may wait in the socket's own buffer before the waits stop giving up;
    // beyond this a stalled receiver would make the client's memory grow without end.
    static constexpr qint64 MaxPendingWrite = 64 * 1024;

    // cancelled: true once the pipeline stops (any wait ends then).
    SocketFrameSink(const QString &address, int port, std::function<bool()> cancelled);
    ~SocketFrameSink() override;

    bool open() override;
    Push push(const unsigned char *data, int length, quint16 type) override;
    void close() override;
    qint64 maxPending() const override { return m_maxPending.loadAcquire(); }

private:
    bool connected() const;

    QString m_address;
    int m_port;
    std::function<bool()> m_cancelled;
    std::unique_ptr<QTcpSocket> m_socket;
    QAtomicInteger<qint64> m_maxPending{0};
};
