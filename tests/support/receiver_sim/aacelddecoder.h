#pragma once
// Raw AAC-ELD access units -> 16-bit PCM, on fdk-aac's decoder.

#include <QByteArray>
#include <QVector>

struct AAC_DECODER_INSTANCE;

namespace receiversim {

class AacEldDecoder {
public:
    explicit AacEldDecoder(const QByteArray &audioSpecificConfig);
    ~AacEldDecoder();
    AacEldDecoder(const AacEldDecoder &) = delete;
    AacEldDecoder &operator=(const AacEldDecoder &) = delete;

    bool isOpen() const { return m_dec != nullptr; }
    // Decodes the access unit(s) of one packet into interleaved samples;
    // returns false when the decoder reports an error.
    bool decode(const QByteArray &accessUnits, QVector<qint16> &pcm, int &channels, int &sampleRate);

    // The configuration of the stream the client sends: AAC-ELD, 44100 Hz,
    // stereo, 480 samples per frame, 192 kbit/s, taken from fdk-aac's own
    // encoder set up that way.
    static QByteArray defaultConfig();

private:
    AAC_DECODER_INSTANCE *m_dec = nullptr;
};

} // namespace receiversim
