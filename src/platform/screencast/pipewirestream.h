#pragma once
#include "platform/capture/cursorimage.h"

#include <QMutex>
#include <QRect>
#include <QSize>
#include <QVector>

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
    // Asks the producer for frames of exactly this size from now on (a new format
    // negotiation); the size follows once the producer agreed. False when the stream
    // is not open.
    bool requestSize(const QSize &size);
    // The size a stream offers first when its producer lets the consumer choose.
    static QSize defaultSize() { return QSize(1920, 1080); }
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
    // The same, with the areas that changed since the frame *serial named (frame
    // coordinates; the whole frame when that is not the frame last handed out here,
    // the size changed, or a frame in between came without changed-area metadata).
    // One reader at a time.
    bool copyNewest(std::vector<unsigned char> *out, QSize *size, quint64 *serial, QVector<QRect> *changed);
    // Whether producers sent changed-area metadata with their frames.
    bool hasDamageInfo() const { return m_damageSeen.load(); }
    // Whether the producer describes the pointer in cursor metadata (it is then not in
    // the picture).
    bool hasCursorInfo() const { return m_cursorSeen.load(); }
    // The pointer as that metadata last described it: position (the hot spot, in frame
    // coordinates), hot spot and shape (ARGB32 premultiplied; the serial changes with
    // it). False when there is none or the pointer is not over the picture.
    bool cursor(CursorImage *out) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
    std::atomic<State> m_state{State::Idle};
    std::atomic<quint64> m_frames{0};
    std::atomic<bool> m_damageSeen{false};
    std::atomic<bool> m_cursorSeen{false};
    quint32 m_node = 0;

    mutable QMutex m_frameMutex;
    std::vector<unsigned char> m_newest;
    QSize m_newestSize;
    QSize m_formatSize;
    // Changed areas since the frame m_changedBase; whole: something unknown changed.
    QVector<QRect> m_changed;
    bool m_changedWhole = true;
    quint64 m_changedBase = 0;

    mutable QMutex m_cursorMutex;
    bool m_cursorVisible = false;
    QPoint m_cursorPosition;
    QPoint m_cursorHotSpot;
    QImage m_cursorImage;
    unsigned long m_cursorSerial = 0;

    friend struct Impl;
};

} // namespace platform
