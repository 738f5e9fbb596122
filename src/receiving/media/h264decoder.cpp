/*
 * Wraps a video decoder so that opening, decoding and fetching a picture exclude one another. open
 * loads a codec configuration; decode feeds one packet and can hand back its picture, and returns
 * false while the decoder is not open. A picture fetched later through frame may come from another
 * thread's decode.
 */
#include "receiving/media/h264decoder.h"

#include "shell/logging/qslog.h"

H264Decoder::H264Decoder(QObject *parent) : QObject(parent) {}

H264Decoder::~H264Decoder() { close(); }

bool H264Decoder::open(const unsigned char *config, int length)
{
    QMutexLocker l(&lock);
    av::DecoderSettings s;
    s.width = 1920;
    s.height = 1080;
    s.lowDelay = true;
    s.fast = true;
    s.threads = av::cpuCount();
    // A null or empty configuration opens the decoder without extradata.
    if (config && length > 0)
        s.extradata = QByteArray(reinterpret_cast<const char *>(config), length);
    const bool ok = decoder.open(s);
    if (ok)
        QLOG_DEBUG() << QString::asprintf("**************Video decoder found:%p", static_cast<void *>(this));
    else
        QLOG_DEBUG() << "decoder open failed";
    return ok;
}

void H264Decoder::close()
{
    QMutexLocker l(&lock);
    decoder.close();
}

bool H264Decoder::decode(const av::Packet &packet, av::VideoFrame *picture)
{
    QMutexLocker l(&lock);
    if (!decoder.isOpen())
        return false;
    if (!decoder.decode(packet))
        return false;
    if (picture)
        *picture = decoder.frame();
    return true;
}

// Takes no lock itself: the overload it calls does, and locking a non-recursive QMutex twice in
// one thread deadlocks.
bool H264Decoder::decode(const unsigned char *data, int length)
{
    return decode(av::Packet::fromData(data, length));
}

av::VideoFrame H264Decoder::frame()
{
    QMutexLocker l(&lock);
    return decoder.frame();
}
