/*
 * Decouples sound capture from encoding with a byte-limited queue. The capture thread adds chunks
 * in appendPcm(), and run() takes them out one at a time, encodes them and gives each finished
 * unit to the owner together with its own socket. m_mutex guards the queue, its byte count and the
 * overflow flag; the muted and ready flags are atomics. The owner must outlive the running thread.
 */
#include "sender/audio/desktop_audio_encoder.h"

#include "sender/audio/aacencodercontext.h"
#include "sender/audio/desktop_audio.h"
#include "shell/logging/qslog.h"

#include <QMutexLocker>
#include <QUdpSocket>

desktop_audio_encoder::desktop_audio_encoder(desktop_audio *owner) : m_owner(owner) {}

desktop_audio_encoder::~desktop_audio_encoder() = default;

void desktop_audio_encoder::appendPcm(const char *data, int bytes, const platform::AudioSampleFormat &format)
{
    if (bytes <= 0 || bytes > kMaxQueuedBytes || !format.isValid())
        return;
    QMutexLocker lock(&m_mutex);
    // Makes room from the front. With 1040000 bytes queued, a chunk of 16384 would pass the limit
    // of 1048576, so the oldest goes. Larger single chunks were refused above, so an empty queue
    // has room for whatever gets here.
    while (!m_queue.empty() && m_queuedBytes + bytes > kMaxQueuedBytes) {
        if (!m_overflowLogged) {
            QLOG_WARN() << "audio encoder falls behind; oldest captured sound dropped";
            m_overflowLogged = true;
        }
        m_queuedBytes -= m_queue.front().pcm.size();
        m_queue.pop_front();
    }
    m_queue.push_back({QByteArray(data, bytes), format});
    m_queuedBytes += bytes;
}

int desktop_audio_encoder::queuedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_queuedBytes;
}

void desktop_audio_encoder::run()
{
    // The socket lives in this thread: it is created, used and closed here.
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1024);

    AacEncoderContext aac;
    const bool open = aac.open();
    if (!open)
        QLOG_ERROR() << "no AAC-ELD encoder: the receiver gets no sound";
    m_ready.store(open);

    bool wasMuted = false;
    while (keepRunning()) {
        Chunk chunk;
        {
            // Held only while the chunk is moved out, so encoding does not hold up the capture
            // thread.
            QMutexLocker lock(&m_mutex);
            if (!m_queue.empty()) {
                chunk = std::move(m_queue.front());
                m_queue.pop_front();
                m_queuedBytes -= chunk.pcm.size();
                // Allows the warning again, which limits it to one message between two chunks
                // taken.
                m_overflowLogged = false;
            }
        }
        // appendPcm() refuses empty chunks, so an empty one here means that the queue had nothing.
        if (chunk.pcm.isEmpty()) {
            QThread::msleep(20);
            continue;
        }
        const bool muted = m_encoderMuted.load();
        if (muted || !open) {
            // Called for the first muted chunk only. Chunks are still taken while muted or without
            // an encoder, so the queue does not fill up.
            if (muted && !wasMuted)
                aac.dropPending();
            wasMuted = muted;
            continue;
        }
        wasMuted = false;
        aac.encode(chunk.pcm.constData(), chunk.pcm.size(), chunk.format,
                   [this, &socket](const unsigned char *au, int bytes) { m_owner->sendPacket(socket, au, bytes); });
    }
    m_ready.store(false);
}
