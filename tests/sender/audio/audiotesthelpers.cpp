/*
 * Provides what audio sender tests need at both ends: isolated settings and generated sine tones
 * going in, and captured datagrams, decoded samples and measurements coming out. UdpCollector
 * gathers loopback datagrams, decodeDatagrams() turns them into interleaved PCM, and
 * dominantFrequency() and peak() reduce that to numbers a test can compare. Tones come either as
 * raw packets or as a WAV file built from one such packet.
 */
#include "audiotesthelpers.h"

#include "receiver_sim/aacelddecoder.h"

#include <QSettings>
#include <QStandardPaths>
#include <QtMath>

#include <cmath>

namespace audiotest {

SettingsSandbox::SettingsSandbox()
{
    // On Linux QStandardPaths derives the data location from this variable, so the sandbox must
    // exist before code under test looks up its settings.
    qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
}

void SettingsSandbox::set(const char *file, const char *key, const QVariant &value)
{
    QSettings s(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/')
                    + QLatin1String(file),
                QSettings::IniFormat);
    s.setValue(QLatin1String(key), value);
    s.sync();
}

void SettingsSandbox::clear()
{
    // Only these two names are removed, so a file written by set() under another name stays.
    for (const char *f : {"settings.ini", "Palvento.ini"}) {
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/')
                      + QLatin1String(f));
    }
}

// Scans 100 to 5000 Hz in steps of 10 with the Goertzel recurrence and returns the strongest step.
// The first of equal powers wins, so silence gives 100, while 0 means that nothing was left after
// skip.
double dominantFrequency(const QVector<float> &x, int rate, int skip)
{
    double best = 0.0;
    double bestPower = -1.0;
    const int n = x.size() - skip;
    if (n <= 0)
        return 0.0;
    for (int f = 100; f <= 5000; f += 10) {
        const double w = 2.0 * M_PI * f / rate;
        const double c = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (int i = skip; i < x.size(); ++i) {
            const double s0 = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

double dominantFrequency(const QVector<short> &interleaved, int channels, int rate, int skip)
{
    QVector<float> mono;
    mono.reserve(interleaved.size() / qMax(1, channels));
    // Keeps the first channel and drops an incomplete last frame. Here skip therefore counts
    // frames, whereas in peak() it counts individual samples.
    for (int i = 0; i + channels - 1 < interleaved.size(); i += channels)
        mono.append(interleaved[i] / 32768.0f);
    return dominantFrequency(mono, rate, skip);
}

short peak(const QVector<short> &samples, int skip)
{
    int p = 0;
    // Widened to int because the magnitude of -32768 does not fit in a short; the result is capped
    // at 32767.
    for (int i = skip; i < samples.size(); ++i)
        p = qMax(p, qAbs(int(samples[i])));
    return short(qMin(p, 32767));
}

UdpCollector::UdpCollector()
{
    m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 * 1024 * 1024);
}

int UdpCollector::poll()
{
    // Waits up to 10 ms, then drains the queue. The return value is the total collected so far,
    // not the number just received.
    m_socket.waitForReadyRead(10);
    while (m_socket.hasPendingDatagrams()) {
        QByteArray d(int(m_socket.pendingDatagramSize()), Qt::Uninitialized);
        m_socket.readDatagram(d.data(), d.size());
        datagrams.append(d);
    }
    return datagrams.size();
}

QByteArray tonePacket(const platform::AudioSampleFormat &format, int frames, double frequency, double amplitude,
                      qint64 *frame)
{
    QByteArray out(frames * format.bytesPerFrame(), Qt::Uninitialized);
    for (int f = 0; f < frames; ++f) {
        // The phase follows the running frame index, so successive packets join without a jump.
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * double(*frame + f) / format.sampleRate);
        for (int c = 0; c < format.channels; ++c) {
            if (format.kind == platform::AudioSampleKind::Float32)
                reinterpret_cast<float *>(out.data())[f * format.channels + c] = float(v);
            else
                reinterpret_cast<qint16 *>(out.data())[f * format.channels + c] = qint16(v * 32767.0);
        }
    }
    *frame += frames;
    return out;
}

QVector<short> decodeDatagrams(const QList<QByteArray> &datagrams, int *failures)
{
    // One decoder serves the whole list because AAC-ELD frames depend on earlier ones, so
    // datagrams must be in stream order.
    receiversim::AacEldDecoder decoder(receiversim::AacEldDecoder::defaultConfig());
    QVector<short> pcm;
    int failed = 0;
    for (const QByteArray &d : datagrams) {
        QVector<qint16> frame;
        int channels = 0;
        int rate = 0;
        // Decoding starts after the first 12 bytes. Rejected datagrams are counted and add no
        // samples, which shortens the result.
        if (!decoder.decode(d.mid(12), frame, channels, rate) || channels != 2 || rate != 44100) {
            ++failed;
            continue;
        }
        for (qint16 s : qAsConst(frame))
            pcm.append(s);
    }
    if (failures)
        *failures = failed;
    return pcm;
}

} // namespace audiotest

namespace audiotest {

bool writeToneWav(const QString &path, int rate, double seconds, double frequency, double amplitude)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const quint32 frames = quint32(rate * seconds);
    const quint32 dataBytes = frames * 4;
    QByteArray h;
    auto u32 = [&h](quint32 v) { h.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&h](quint16 v) { h.append(reinterpret_cast<const char *>(&v), 2); };
    h.append("RIFF");
    // 36 is the rest of the header: 4 for "WAVE", 24 for the format chunk and 8 for the data
    // chunk's header. One second at 44100 Hz has 176400 data bytes, giving 176436.
    u32(36 + dataBytes);
    h.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(quint32(rate));
    u32(quint32(rate) * 4);
    u16(4);
    u16(16);
    h.append("data");
    u32(dataBytes);
    qint64 frame = 0;
    const QByteArray pcm = tonePacket({rate, 2, platform::AudioSampleKind::Int16}, int(frames), frequency, amplitude, &frame);
    return f.write(h) == h.size() && f.write(pcm) == pcm.size();
}

} // namespace audiotest
