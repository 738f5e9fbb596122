/*
 * Turns captured PCM of varying formats into AAC-ELD access units. encode() resamples each packet
 * to 44.1 kHz 16-bit stereo and collects the result in m_frame, which carries a partial frame over
 * from one call to the next. Each time 480 samples per channel are together, encodeFrame() scales
 * them by the current volume, runs the encoder and hands its output to the sink. open() has to
 * succeed first, while the resampler is built on demand and kept until the input format changes.
 * No lock protects this state, so calls must not overlap.
 */
#include "sender/audio/aacencodercontext.h"

#include "shell/common.h"
#include "shell/logging/qslog.h"

#include <fdk-aac/aacenc_lib.h>

#include "av/ffmpeg.h"

#include <cmath>
#include <cstring>

AacEncoderContext::AacEncoderContext() : m_volume(&readVolumeSetting) {}

AacEncoderContext::~AacEncoderContext()
{
    if (m_swr)
        swr_free(&m_swr);
    if (m_encoder)
        aacEncClose(&m_encoder);
}

bool AacEncoderContext::open()
{
    if (m_encoder)
        return true;
    // The handle stays local until every step has passed. A failed open() therefore leaves
    // m_encoder null, and a later call can try again.
    HANDLE_AACENCODER h = nullptr;
    if (aacEncOpen(&h, 0, kChannels) != AACENC_OK) {
        QLOG_ERROR() << "AAC-ELD encoder could not be created";
        return false;
    }
    const struct
    {
        AACENC_PARAM param;
        UINT value;
    } settings[] = {
        {AACENC_AOT, AOT_ER_AAC_ELD},     {AACENC_SAMPLERATE, kSampleRate},
        {AACENC_CHANNELMODE, MODE_2},     {AACENC_CHANNELORDER, 1},
        {AACENC_BITRATE, kBitRate},       {AACENC_GRANULE_LENGTH, kFrameSamples},
        {AACENC_SBR_MODE, 0},             {AACENC_TRANSMUX, TT_MP4_RAW},
        {AACENC_AFTERBURNER, 1},
    };
    for (const auto &s : settings) {
        if (aacEncoder_SetParam(h, s.param, s.value) != AACENC_OK) {
            QLOG_ERROR() << "AAC-ELD encoder refused parameter" << int(s.param) << "=" << s.value;
            aacEncClose(&h);
            return false;
        }
    }
    AACENC_InfoStruct info;
    // The call with null arguments encodes nothing; it makes the encoder apply the parameters, so
    // that aacEncInfo() reports the final configuration. The frame length must match because
    // m_frame and the input size are fixed at 480 samples per channel.
    if (aacEncEncode(h, nullptr, nullptr, nullptr, nullptr) != AACENC_OK || aacEncInfo(h, &info) != AACENC_OK
        || info.frameLength != UINT(kFrameSamples)) {
        QLOG_ERROR() << "AAC-ELD encoder could not be initialised";
        aacEncClose(&h);
        return false;
    }
    m_config = QByteArray(reinterpret_cast<const char *>(info.confBuf), int(info.confSize));
    m_encoder = h;
    m_pending = 0;
    return true;
}

float AacEncoderContext::volumeGain(int volume)
{
    // Maps 0..100 linearly onto -30..0 dB: 100 gives 0 dB and gain 1.0, 50 gives -15 dB and about
    // 0.178. At 0 the result would still be audible at -30 dB, so it is lowered to -144 dB, a gain
    // so small that every 16-bit sample truncates to 0.
    float db = float(volume) * 30.0f / 100.0f - 30.0f;
    if (db <= -30.0f)
        db = -144.0f;
    return float(std::pow(10.0, double(db) * 0.05));
}

void AacEncoderContext::applyGain(short *samples, int count, float gain)
{
    if (gain == 1.0f)
        return;
    // The cast truncates toward zero: 1000 at gain 0.178 becomes 177. Gains from 0 to 1.0 keep the
    // product within the range of short.
    for (int i = 0; i < count; ++i)
        samples[i] = short(int(float(samples[i]) * gain));
}

// Rebuilding discards whatever samples the old resampler still held. After a failure m_swr is
// null, so the next packet tries again.
bool AacEncoderContext::ensureResampler(const platform::AudioSampleFormat &format)
{
    if (m_swr && m_swrFormat == format)
        return true;
    if (m_swr)
        swr_free(&m_swr);
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    av_channel_layout_default(&inLayout, format.channels);
    av_channel_layout_default(&outLayout, kChannels);
    const AVSampleFormat inFmt = format.kind == platform::AudioSampleKind::Float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    int rc = swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_S16, kSampleRate, &inLayout, inFmt,
                                 format.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !m_swr || swr_init(m_swr) < 0) {
        QLOG_ERROR() << "audio resampler refused" << format.sampleRate << "Hz," << format.channels << "channels";
        if (m_swr)
            swr_free(&m_swr);
        return false;
    }
    m_swrFormat = format;
    return true;
}

void AacEncoderContext::encode(const char *pcm, int bytes, const platform::AudioSampleFormat &format,
                               const AccessUnitSink &sink)
{
    // ensureResampler() comes last because it may replace the resampler, which should happen only
    // for a valid format with data.
    if (!m_encoder || !format.isValid() || bytes <= 0 || !ensureResampler(format))
        return;
    const int frameBytes = format.bytesPerFrame();
    int remaining = bytes / frameBytes;
    const uint8_t *in = reinterpret_cast<const uint8_t *>(pcm);
    while (remaining > 0) {
        // Feed no more than the resample buffer can take back out.
        int slice = remaining;
        // The estimate includes samples already buffered in the resampler. For 10000 frames at 48
        // kHz the slice halves to 5000, 2500 and then 1250, which yields roughly 1150 frames and
        // fits into 2048.
        while (slice > 1 && swr_get_out_samples(m_swr, slice) > kResampleFrames)
            slice /= 2;
        uint8_t *out = reinterpret_cast<uint8_t *>(m_resampled.data());
        const int got = swr_convert(m_swr, &out, kResampleFrames, &in, slice);
        if (got < 0) {
            QLOG_ERROR() << "audio resampling failed";
            return;
        }
        in += qint64(slice) * frameBytes;
        remaining -= slice;
        int used = 0;
        while (used < got) {
            // Fills the frame only up to its end. With 400 pending and 200 resampled, 80 complete
            // the frame and the other 120 start the next one.
            const int n = qMin(got - used, kFrameSamples - m_pending);
            std::memcpy(m_frame.data() + m_pending * kChannels, m_resampled.data() + used * kChannels,
                        size_t(n) * kChannels * sizeof(short));
            m_pending += n;
            used += n;
            if (m_pending == kFrameSamples) {
                encodeFrame(sink);
                m_pending = 0;
            }
        }
    }
}

void AacEncoderContext::encodeFrame(const AccessUnitSink &sink)
{
    applyGain(m_frame.data(), kFrameSamples * kChannels, volumeGain(m_volume ? m_volume() : 100));

    void *inPtr = m_frame.data();
    INT inId = IN_AUDIO_DATA;
    INT inSize = kFrameBytes;
    INT inElSize = sizeof(short);
    // The descriptors keep pointers to these locals, so the loop below moves the input just by
    // changing inPtr and inSize.
    AACENC_BufDesc inDesc = {};
    inDesc.numBufs = 1;
    inDesc.bufs = &inPtr;
    inDesc.bufferIdentifiers = &inId;
    inDesc.bufSizes = &inSize;
    inDesc.bufElSizes = &inElSize;

    void *outPtr = m_out.data();
    INT outId = OUT_BITSTREAM_DATA;
    INT outSize = kMaxAccessUnit;
    INT outElSize = 1;
    AACENC_BufDesc outDesc = {};
    outDesc.numBufs = 1;
    outDesc.bufs = &outPtr;
    outDesc.bufferIdentifiers = &outId;
    outDesc.bufSizes = &outSize;
    outDesc.bufElSizes = &outElSize;

    // Counts samples of both channels together, 960 for a full frame, as the encoder does in
    // numInSamples.
    int offered = kFrameSamples * kChannels;
    short *next = m_frame.data();
    while (offered > 0) {
        inPtr = next;
        inSize = offered * int(sizeof(short));
        AACENC_InArgs inArgs = {};
        inArgs.numInSamples = offered;
        AACENC_OutArgs outArgs = {};
        if (aacEncEncode(m_encoder, &inDesc, &outDesc, &inArgs, &outArgs) != AACENC_OK) {
            QLOG_ERROR() << "AAC-ELD encoding failed";
            return;
        }
        // The sink must use or copy the bytes before it returns, since m_out is reused for the
        // next output.
        if (outArgs.numOutBytes > 0 && sink)
            sink(m_out.data(), outArgs.numOutBytes);
        // Without this exit, an encoder that takes no input would keep the loop running forever.
        if (outArgs.numInSamples <= 0)
            break;
        offered -= outArgs.numInSamples;
        next += outArgs.numInSamples;
    }
}
