#pragma once
#include <QMutex>
#include <QSize>

#include <atomic>
#include <memory>
#include <vector>

namespace platform {

// The consumer of one screen-cast PipeWire node: it connects through the remote the
// portal opened, takes the video formats a desktop offers without a GPU (BGRx, BGRA,
// RGBx, RGBA in shared-memory buffers; DMA-BUF buffers where they can be mapped) and
// keeps a copy of the newest frame in the pipeline's layout (32-bit B, G, R, X, rows
// back to back). The PipeWire loop runs on a thread of its own; every public call may
// come from any thread.
class PipeWireStream
{
public:
    enum class State { Idle, Connecting, Streaming, Ended };

    PipeWireStream();
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream &) = delete;
    PipeWireStream &operator=(const PipeWireStream &) = delete;

    // Takes ownership of fd (a PipeWire remote) and connects to the node; size is the
    // size the portal announced, until PipeWire says otherwise. False when PipeWire
    // refused; the stream is Ended then.
    bool open(int fd, quint32 node, const QSize &size);
    // Disconnects and ends the loop; the stream is Ended.
    void close();
    // The producer went away (the node was removed, the remote broke, the portal
    // session closed): no frame will come any more.
    void markEnded();

    State state() const { return m_state.load(); }
    quint32 node() const { return m_node; }
    // The size of the newest frame, else the negotiated size, else empty.
    QSize size() const;
    // Frames taken from PipeWire so far (the serial of the newest).
    quint64 frames() const { return m_frames.load(); }
    // Copies the newest frame into *out (resized to width * height * 4) when it is
    // newer than *serial; sets *serial and *size. False when there is nothing newer.
    bool copyNewest(std::vector<unsigned char> *out, QSize *size, quint64 *serial) const;
    // Whether producers sent changed-area metadata with their frames.
    bool hasDamageInfo() const { return m_damageSeen.load(); }

    struct Impl;

private:
    std::unique_ptr<Impl> d;
    std::atomic<State> m_state{State::Idle};
    std::atomic<quint64> m_frames{0};
    std::atomic<bool> m_damageSeen{false};
    quint32 m_node = 0;

    mutable QMutex m_frameMutex;
    std::vector<unsigned char> m_newest;
    QSize m_newestSize;
    QSize m_formatSize;

    friend struct Impl;
};

} // namespace platform
