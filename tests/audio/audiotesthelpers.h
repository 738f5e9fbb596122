#pragma once
// Small fixtures of the audio tests: settings files, an AAC-ELD decoder, a frequency
// finder, a UDP collector and tone packets.

#include "platform/audio/audiobackend.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QVector>

struct AAC_DECODER_INSTANCE;

namespace audiotest {

// Points the per-user data folder at a fresh temporary folder and writes settings.
class SettingsSandbox
{
public:
    SettingsSandbox();
    void set(const char *file, const char *key, const QVariant &value);
    void clear();

private:
    QTemporaryDir m_dir;
};

// Decodes raw AAC-ELD access units into interleaved 16-bit samples.
class EldDecoder
{
public:
    explicit EldDecoder(const QByteArray &audioSpecificConfig);
    ~EldDecoder();
    bool isOpen() const { return m_decoder != nullptr; }
    // Appends the decoded samples; false when the unit did not decode.
    bool decode(const QByteArray &accessUnit, QVector<short> *samples);
    int channels() const { return m_channels; }
    int sampleRate() const { return m_rate; }

private:
    AAC_DECODER_INSTANCE *m_decoder = nullptr;
    int m_channels = 0;
    int m_rate = 0;
};

// The AudioSpecificConfig our encoder settings produce.
QByteArray eldConfig();

// The strongest frequency (10 Hz steps, 100..5000 Hz) of one channel of interleaved samples.
double dominantFrequency(const QVector<short> &interleaved, int channels, int rate, int skipFrames = 2048);
double dominantFrequency(const QVector<float> &mono, int rate, int skipFrames = 2048);
short peak(const QVector<short> &samples, int skip = 0);

// A UDP socket on 127.0.0.1 that gathers datagrams.
class UdpCollector
{
public:
    UdpCollector();
    quint16 port() const { return m_socket.localPort(); }
    // Reads what has arrived; returns the number of datagrams collected so far.
    int poll();
    QList<QByteArray> datagrams;

private:
    QUdpSocket m_socket;
};

// Interleaved tone packet in a format, phase continuing from *frame.
QByteArray tonePacket(const platform::AudioSampleFormat &format, int frames, double frequency, double amplitude,
                      qint64 *frame);

// Decodes every datagram's payload (after the 12-byte header).
QVector<short> decodeDatagrams(const QList<QByteArray> &datagrams, int *failures = nullptr);

} // namespace audiotest
