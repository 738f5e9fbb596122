#pragma once
#include "sender/iframesink.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <functional>

// Keeps what the pipeline pushes, for tests and benchmarks that look at the stream
// without a receiver. Any thread may read while the pipeline pushes.
class RecordingFrameSink : public IFrameSink
{
public:
    struct Packet
    {
        quint16 type = 0;
        QByteArray data;
    };

    // openResult: what open answers; keep: store the packets (a benchmark may only count).
    explicit RecordingFrameSink(bool openResult = true, bool keep = true);

    bool open() override;
    Push push(const unsigned char *data, int length, quint16 type) override;
    void close() override;

    // Called in the pipeline's thread for every packet, before push returns.
    void setOnPacket(std::function<void(const unsigned char *data, int length, quint16 type)> onPacket);
    // From now on every push answers Lost, as a receiver that went away.
    void loseStream();

    QList<Packet> packets() const;
    int count() const;
    bool isOpen() const;
    // Waits until at least n packets came (false after timeoutMs).
    bool waitForCount(int n, int timeoutMs) const;

private:
    mutable QMutex m_mutex;
    mutable QWaitCondition m_arrived;
    bool m_openResult;
    bool m_keep;
    bool m_open = false;
    bool m_lost = false;
    int m_count = 0;
    QList<Packet> m_packets;
    std::function<void(const unsigned char *, int, quint16)> m_onPacket;
};
