/*
 * Adapts Quick Sync encoding to the IScreenEncoder interface and caches the probe for a usable
 * runtime. Init picks the sizes and rates, allocates the picture, header and scaler, then starts
 * QSVEncoderImpl, which has the last word on the input mode. That mode steers Encode: in mode 1
 * the BGRA image goes straight to the implementation, otherwise it is first scaled into a planar
 * picture. Init must have succeeded before Encode is called.
 */
#include "sender/encoder/qsvencoder.h"

#include "sender/encoder/qsvencoderimpl.h"
#include "sender/encoder/qsvparams.h"
#include "shell/logging/qslog.h"

#include "av/ffmpeg.h"

#include <cstring>

int isQsvAvailable()
{
    static int cached = -1;
    if (cached < 0) {
        QSVEncoderImpl probe;
        cached = probe.supported() ? 1 : 0;
    }
    return cached;
}

QSVEncoder::QSVEncoder()
    : m_impl(new QSVEncoderImpl)
{
}

QSVEncoder::~QSVEncoder()
{
    // Runs while m_impl is still alive; the unique_ptr deletes it only after this body.
    Close();
}

int QSVEncoder::Init(int width, int height, int /*qualityFlag*/, int fps, int bitrate, int maxWidth, int maxHeight)
{
    Close();
    // QsvInitParams carries the sizes as 16-bit values: a width of 65536 would arrive as 0.
    if (width <= 0 || height <= 0 || width > 0xffff || height > 0xffff)
        return -15; // invalid video parameters
    m_width = width;
    m_height = height;
    const qsv::EncoderChoice c = qsv::chooseEncoder(width, height, fps, bitrate, maxWidth, maxHeight);
    m_encodeWidth = c.encoded.width();
    m_encodeHeight = c.encoded.height();
    m_inputMode = c.inputMode;

    m_pictureWidth = qsv::alignUp(m_encodeWidth, 64);
    // A negative size, an error from libavutil, leaves m_picture null and ends in the -4 below.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, m_pictureWidth, m_encodeHeight, 1);
    m_picture = size > 0 ? static_cast<unsigned char *>(av_malloc(size_t(size))) : nullptr;
    // QSVEncoderImpl::init is written for this same 1024-byte capacity; change both together.
    m_header = new unsigned char[1024];
    m_headerLength = 0;
    m_scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, m_pictureWidth, m_encodeHeight, AV_PIX_FMT_YUV420P,
                              SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_picture || !m_scaler) {
        Close();
        return -4;
    }

    QsvInitParams p;
    p.encodedWidth = quint16(m_encodeWidth);
    p.encodedHeight = quint16(m_encodeHeight);
    p.sourceWidth = quint16(width);
    p.sourceHeight = quint16(height);
    p.targetKbps = c.targetKbps;
    p.fps = quint16(qBound(1, fps, 0xffff));
    p.fourcc = c.fourcc;
    p.header = m_header;
    p.headerLength = &m_headerLength;
    // May change m_inputMode: the choice made above is only a proposal until the runtime has been
    // asked.
    const int status = m_impl->init(p, &m_inputMode);
    if (status < 0)
        QLOG_DEBUG() << " Init encoder failed." << status;
    else
        QLOG_DEBUG() << " Init encoder result:" << m_inputMode;
    return status < 0 ? status : 0;
}

int QSVEncoder::GetHeader(unsigned char *buffer, int *length)
{
    if (!length)
        return 0;
    // *length holds the caller's buffer size; nothing is cut or left over from before.
    const int capacity = *length;
    *length = 0;
    if (buffer && m_header && m_headerLength > 0 && m_headerLength <= capacity) {
        std::memcpy(buffer, m_header, size_t(m_headerLength));
        *length = m_headerLength;
    }
    return 0;
}

int QSVEncoder::Encode(const unsigned char *image, unsigned char *output, int *outLength, int keyFrame)
{
    if (!image || !output || !outLength)
        return -2;
    if (m_inputMode == 1)
        return m_impl->encodeBgra(image, output, outLength, keyFrame != 0);
    if (!m_scaler || !m_picture)
        return -8;
    uint8_t *planes[4] = {};
    int pitches[4] = {};
    // With alignment 1 the pitches follow from the width alone: 1408 gives 1408 for luma and 704
    // for each chroma plane. encodeYuv relies on that half.
    av_image_fill_arrays(planes, pitches, m_picture, AV_PIX_FMT_YUV420P, m_pictureWidth, m_encodeHeight, 1);
    const uint8_t *src[1] = {image};
    const int srcStride[1] = {m_width * 4};
    sws_scale(m_scaler, src, srcStride, 0, m_height, planes, pitches);
    return m_impl->encodeYuv(planes[0], planes[1], planes[2], pitches[0], output, outLength, keyFrame != 0);
}

// Each pointer is nulled once freed, so a second call, or one after a failed Init, does no harm.
int QSVEncoder::Close()
{
    if (m_scaler)
        sws_freeContext(m_scaler);
    m_scaler = nullptr;
    av_free(m_picture);
    m_picture = nullptr;
    delete[] m_header;
    m_header = nullptr;
    m_headerLength = 0;
    if (m_impl)
        m_impl->close();
    return 0;
}
