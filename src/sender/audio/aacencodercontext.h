#pragma once
#include "platform/audio/audiobackend.h"

#include <QByteArray>

#include <array>
#include <functional>

struct AACENCODER;
struct SwrContext;

// The AAC routines of one encoder thread: resampling of the captured PCM to 44.1 kHz
// 16-bit stereo, the user's volume gain, and AAC-ELD (480-sample frames, 192 kbit/s,
// raw access units). All buffers have fixed sizes; a capture packet of any length is
// worked through in pieces.
class AacEncoderContext
{
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kFrameSamples = 480;                      // per channel
    static constexpr int kBitRate = 192000;
    static constexpr int kFrameBytes = kFrameSamples * kChannels * 2; // 1920
    static constexpr int kResampleFrames = 2048;                    // 8192 bytes
    static constexpr int kMaxAccessUnit = 2048;

    // Receives each access unit as it comes out of the encoder.
    using AccessUnitSink = std::function<void(const unsigned char *data, int bytes)>;

    AacEncoderContext();
    ~AacEncoderContext();
    AacEncoderContext(const AacEncoderContext &) = delete;
    AacEncoderContext &operator=(const AacEncoderContext &) = delete;

    // False (and logged) when the encoder cannot be set up; encode() then does nothing.
    bool open();
    bool isOpen() const { return m_encoder != nullptr; }
    // The AudioSpecificConfig a decoder needs (the stream itself never carries it).
    QByteArray audioSpecificConfig() const { return m_config; }

    // Resamples, scales and encodes one captured packet in the given format.
    void encode(const char *pcm, int bytes, const platform::AudioSampleFormat &format, const AccessUnitSink &sink);
    // Forgets PCM that has not made a whole frame yet (after dropped chunks).
    void dropPending() { m_pending = 0; }

    // Where the volume (0..100) comes from; read again for every frame.
    void setVolumeSource(std::function<int()> source) { m_volume = std::move(source); }
    // The gain of a volume setting: 100 -> 1.0, 50 -> -15 dB, 0 -> silence.
    static float volumeGain(int volume);
    static void applyGain(short *samples, int count, float gain);

private:
    bool ensureResampler(const platform::AudioSampleFormat &format);
    void encodeFrame(const AccessUnitSink &sink);

    AACENCODER *m_encoder = nullptr;
    QByteArray m_config;
    SwrContext *m_swr = nullptr;
    platform::AudioSampleFormat m_swrFormat;
    std::array<short, kResampleFrames * kChannels> m_resampled{};
    std::array<short, kFrameSamples * kChannels> m_frame{};
    int m_pending = 0; // frames collected in m_frame
    std::array<unsigned char, kMaxAccessUnit> m_out{};
    std::function<int()> m_volume;
};
