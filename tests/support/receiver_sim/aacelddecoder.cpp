/*
 * Wraps one fdk-aac decoder handle that is configured once in the constructor and then fed packet
 * by packet. If opening or configuring it fails, the handle stays null, which isOpen() reports and
 * which makes decode() return false. A separate static routine runs an encoder just long enough to
 * read out configuration bytes, so a caller that has none of its own can still construct a
 * decoder.
 */
#include "receiver_sim/aacelddecoder.h"

#include <QtDebug>

#include <fdk-aac/aacdecoder_lib.h>
#include <fdk-aac/aacenc_lib.h>

namespace receiversim {

AacEldDecoder::AacEldDecoder(const QByteArray &asc)
{
    m_dec = aacDecoder_Open(TT_MP4_RAW, 1);
    if (!m_dec) {
        qWarning("receiver-sim: cannot open the AAC decoder");
        return;
    }
    UCHAR *conf = reinterpret_cast<UCHAR *>(const_cast<char *>(asc.constData()));
    UINT size = UINT(asc.size());
    if (asc.isEmpty() || aacDecoder_ConfigRaw(m_dec, &conf, &size) != AAC_DEC_OK) {
        qWarning("receiver-sim: the AAC decoder refused the stream configuration %s",
                 asc.toHex().constData());
        aacDecoder_Close(m_dec);
        m_dec = nullptr;
    }
}

AacEldDecoder::~AacEldDecoder()
{
    if (m_dec)
        aacDecoder_Close(m_dec);
}

bool AacEldDecoder::decode(const QByteArray &au, QVector<qint16> &pcm, int &channels, int &sampleRate)
{
    pcm.clear();
    if (!m_dec || au.isEmpty())
        return false;
    UCHAR *in = reinterpret_cast<UCHAR *>(const_cast<char *>(au.constData()));
    UINT size = UINT(au.size());
    UINT valid = size;
    if (aacDecoder_Fill(m_dec, &in, &size, &valid) != AAC_DEC_OK)
        return false;
    INT_PCM out[2048 * 8];
    bool any = false;
    // A packet may hold several access units, so frames are pulled until the decoder runs out of
    // bits, eight at most. Samples from frames before an error are kept, and the result is then
    // true.
    for (int guard = 0; guard < 8; ++guard) {
        const AAC_DECODER_ERROR err = aacDecoder_DecodeFrame(m_dec, out, int(sizeof(out) / sizeof(out[0])), 0);
        if (err == AAC_DEC_NOT_ENOUGH_BITS)
            break;
        if (err != AAC_DEC_OK)
            return any;
        const CStreamInfo *info = aacDecoder_GetStreamInfo(m_dec);
        if (!info || info->frameSize <= 0 || info->numChannels <= 0)
            break;
        channels = info->numChannels;
        sampleRate = info->sampleRate;
        // frameSize counts samples per channel: a stereo frame of 480 gives 960 interleaved
        // values.
        const int n = info->frameSize * info->numChannels;
        for (int i = 0; i < n; ++i)
            pcm.append(qint16(out[i]));
        any = true;
    }
    return any;
}

QByteArray AacEldDecoder::defaultConfig()
{
    HANDLE_AACENCODER enc = nullptr;
    if (aacEncOpen(&enc, 0, 2) != AACENC_OK)
        return QByteArray();
    aacEncoder_SetParam(enc, AACENC_AOT, AOT_ER_AAC_ELD);
    aacEncoder_SetParam(enc, AACENC_SAMPLERATE, 44100);
    aacEncoder_SetParam(enc, AACENC_CHANNELMODE, MODE_2);
    aacEncoder_SetParam(enc, AACENC_GRANULE_LENGTH, 480);
    aacEncoder_SetParam(enc, AACENC_BITRATE, 192000);
    aacEncoder_SetParam(enc, AACENC_TRANSMUX, TT_MP4_RAW);
    QByteArray asc;
    // With null arguments nothing is encoded; the call makes fdk-aac apply the parameters, which
    // must happen before aacEncInfo() can return the configuration.
    if (aacEncEncode(enc, nullptr, nullptr, nullptr, nullptr) == AACENC_OK) {
        AACENC_InfoStruct info = {};
        if (aacEncInfo(enc, &info) == AACENC_OK)
            asc = QByteArray(reinterpret_cast<const char *>(info.confBuf), int(info.confSize));
    }
    aacEncClose(&enc);
    return asc;
}

} // namespace receiversim
