// AAC-ELD packets of the audio sender: header bytes, sequence, packet rate, volume,
// pause, and what a receiver decodes out of them.

#include "platform/backends.h"
#include "audiotesthelpers.h"

#include "doubles/simulatedaudiobackend.h"
#include "platform/tick.h"
#include "receiver_sim/receiversim.h"
#include "sender/audio/aacencodercontext.h"
#include "sender/audio/audiopacketheader.h"
#include "sender/audio/desktop_audio.h"
#include "sender/audio/desktop_audio_encoder.h"

#include <QtTest>

using namespace audiotest;
using platform::AudioSampleFormat;
using platform::AudioSampleKind;

// The tests work at three levels: header and gain functions called directly, an encoder worker fed
// with tone packets, and a complete desktop_audio capturing from a simulated device. Output is
// collected from a local UDP socket or by the receiver simulator and decoded again. One simulated
// server is registered for the whole run; tests that need a device playing a tone register their
// own and put the shared one back before theirs goes out of scope.
class TestAudioPackets : public QObject
{
    Q_OBJECT

private:
    SettingsSandbox *m_settings = nullptr;
    platform::SimulatedAudioBackend *m_sim = nullptr;

    // Feeds chunks of tone straight into an encoder worker and returns what was sent.
    QList<QByteArray> encodeThroughWorker(int chunks, const AudioSampleFormat &format, int framesPerChunk,
                                          double frequency, int mutedFrom = -1, int mutedTo = -1)
    {
        // The collector comes first because its port is needed below. The owner is constructed but
        // does not record; the worker holds a pointer to it and, being declared later, is
        // destroyed before it.
        UdpCollector rx;
        desktop_audio owner(QHostAddress::LocalHost, rx.port());
        desktop_audio_encoder encoder(&owner);
        encoder.start();
        qint64 frame = 0;
        // An empty queue means that the worker has taken the last chunk, not that it has finished
        // encoding it. The time limit keeps a stuck worker from hanging the test.
        auto drain = [&encoder] {
            QElapsedTimer waited;
            waited.start();
            while (encoder.queuedBytes() != 0 && waited.elapsed() < 10000)
                QThread::msleep(1);
        };
        bool muted = false;
        for (int i = 0; i < chunks; ++i) {
            // The range includes mutedFrom and excludes mutedTo: 25 and 75 mute 50 chunks. With
            // both defaults at -1 no chunk is muted.
            const bool mute = i >= mutedFrom && i < mutedTo;
            if (mute != muted) { // a mute change applies to the chunks after it
                drain();
                encoder.setEncoderMuted(mute);
                muted = mute;
            }
            // The frame counter runs on from chunk to chunk, so the tone has no phase jumps that
            // would add other frequencies.
            const QByteArray pcm = tonePacket(format, framesPerChunk, frequency, 0.5, &frame);
            encoder.appendPcm(pcm.constData(), pcm.size(), format);
        }
        drain();
        encoder.stop(); // finishes the chunk in hand
        // The socket is read just once, after the worker has stopped; until then the datagrams
        // wait in its receive buffer.
        rx.poll();
        return rx.datagrams;
    }

private slots:
    void initTestCase()
    {
        m_settings = new SettingsSandbox;
        m_sim = new platform::SimulatedAudioBackend;
        m_sim->addEndpoint(platform::AudioFlow::Playback, "spk", "Speakers");
        platform::updateBackends([&](platform::Backends &b) { b.audio = m_sim; });
    }
    void cleanupTestCase()
    {
        // The table is cleared first, so it does not keep a pointer to the deleted simulator.
        platform::updateBackends([&](platform::Backends &b) { b.audio = nullptr; });
        delete m_sim;
        delete m_settings;
    }
    void init() { m_settings->clear(); }

    // The sequence number fills bytes 2 and 3 and the tick bytes 4 to 7, both with the high byte
    // first: 258 is 0x0102 and appears as 01 02. The first two and last four bytes are the same in
    // all rows.
    void header_data()
    {
        QTest::addColumn<int>("sequence");
        QTest::addColumn<quint32>("tick");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("seq 258 tick 0x01020304") << 258 << 0x01020304u << QByteArray::fromHex("806001020102030401000000");
        QTest::newRow("first packet") << 0 << 0u << QByteArray::fromHex("806000000000000001000000");
        QTest::newRow("last before wrap") << 65535 << 0xFFFFFFFFu << QByteArray::fromHex("8060ffffffffffff01000000");
        QTest::newRow("byte order") << 0x1234 << 0xA0B0C0D0u << QByteArray::fromHex("80601234a0b0c0d001000000");
    }
    void header()
    {
        QFETCH(int, sequence);
        QFETCH(quint32, tick);
        QFETCH(QByteArray, bytes);
        uchar out[AudioPacketHeader::kSize];
        AudioPacketHeader::write(out, quint16(sequence), tick);
        // The whole array is compared, so the test also fixes the header size at the 12 bytes of
        // the expected values.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), sizeof out), bytes);
    }

    // 65538 packets number 0 to 65535 and then 0 and 1, which takes the 16-bit sequence once past
    // its end. Losses in the middle do no harm, since just the first and the last two datagrams
    // are examined.
    void sequenceWrapsAndTickIsSendTime()
    {
        UdpCollector rx;
        desktop_audio sender(QHostAddress::LocalHost, rx.port());
        QUdpSocket socket;
        quint32 fakeTick = 0x01020304;
        // A fixed tick makes the time bytes predictable. The function refers to a local variable,
        // so it is removed again before the test ends.
        platform::updateBackends([&](platform::Backends &b) { b.tick = [&fakeTick] { return fakeTick; }; });
        const unsigned char au[3] = {1, 2, 3};
        QList<quint16> seen;
        for (int i = 0; i < 65538; ++i) {
            sender.sendPacket(socket, au, 3);
            // Regular reading keeps the socket's receive buffer from filling up. Near the end it
            // is read after each packet, because the last two must not be lost.
            if (i % 512 == 0 || i >= 65534)
                rx.poll();
        }
        platform::updateBackends([&](platform::Backends &b) { b.tick = {}; });
        rx.poll();
        QVERIFY(rx.datagrams.size() >= 4);
        const QByteArray first = rx.datagrams.first();
        QCOMPARE(first.size(), 15);
        QCOMPARE(first.left(12), QByteArray::fromHex("806000000102030401000000"));
        QCOMPARE(first.mid(12), QByteArray::fromHex("010203"));
        // The 65537th packet carries 0 again, the one after it 1.
        const QByteArray &p65537 = rx.datagrams.at(rx.datagrams.size() - 2);
        const QByteArray &p65538 = rx.datagrams.last();
        QCOMPARE(qFromBigEndian<quint16>(p65537.constData() + 2), quint16(0));
        QCOMPARE(qFromBigEndian<quint16>(p65538.constData() + 2), quint16(1));
    }

    // A unit one byte over the limit is dropped whole, and without using up a sequence number: the
    // packet after it still carries 0, so a receiver sees no gap. A payload of exactly the limit
    // must pass.
    void oversizedUnitIsNotSent()
    {
        UdpCollector rx;
        desktop_audio sender(QHostAddress::LocalHost, rx.port());
        QUdpSocket socket;
        QByteArray big(AudioPacketHeader::kMaxPayload + 1, 'x');
        sender.sendPacket(socket, reinterpret_cast<const unsigned char *>(big.constData()), big.size());
        QByteArray fits(AudioPacketHeader::kMaxPayload, 'y');
        sender.sendPacket(socket, reinterpret_cast<const unsigned char *>(fits.constData()), fits.size());
        QTRY_COMPARE(rx.poll(), 1);
        QCOMPARE(rx.datagrams.first().size(), AudioPacketHeader::kDatagramSize);
        QCOMPARE(qFromBigEndian<quint16>(rx.datagrams.first().constData() + 2), quint16(0));
    }

    // Cut down to 16 bits, a port plus 65536 would be the collector's own port again: 40000 +
    // 65536 = 105536, which wraps to 40000. The other offset gives a negative number for any
    // 16-bit port.
    void portOutOfRangeSendsNothing_data()
    {
        QTest::addColumn<int>("offset");
        QTest::newRow("port + 65536") << 65536;
        QTest::newRow("negative") << -200000;
    }
    void portOutOfRangeSendsNothing()
    {
        QFETCH(int, offset);
        UdpCollector rx;
        desktop_audio sender(QHostAddress::LocalHost, int(rx.port()) + offset);
        QUdpSocket socket;
        const unsigned char wrong[3] = {9, 9, 9};
        sender.sendPacket(socket, wrong, 3);
        desktop_audio good(QHostAddress::LocalHost, rx.port());
        const unsigned char au[3] = {1, 2, 3};
        good.sendPacket(socket, au, 3);
        QTRY_VERIFY(rx.poll() >= 1);
        // Same socket, in order: had the bad port wrapped onto ours, its packet came first.
        QCOMPARE(rx.datagrams.first().mid(12), QByteArray::fromHex("010203"));
    }

    // -15 dB is a factor of 10^(-15/20), about 0.1778, so 10000 becomes 1778.28 and is cut to
    // 1778. For -10000 the cut gives -1778, where rounding down would give -1779. Volume 0 yields
    // exact silence, also for the lowest sample value.
    void volumeGain_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<short>("in");
        QTest::addColumn<short>("out");
        QTest::newRow("100 unchanged") << 100 << short(12345) << short(12345);
        QTest::newRow("100 negative unchanged") << 100 << short(-32768) << short(-32768);
        QTest::newRow("50 is -15 dB") << 50 << short(10000) << short(1778);
        QTest::newRow("50 truncates toward zero") << 50 << short(-10000) << short(-1778);
        QTest::newRow("0 is silence") << 0 << short(32767) << short(0);
        QTest::newRow("not a number reads as 0") << 0 << short(-32768) << short(0);
    }
    void volumeGain()
    {
        QFETCH(int, volume);
        QFETCH(short, in);
        QFETCH(short, out);
        short s = in;
        AacEncoderContext::applyGain(&s, 1, AacEncoderContext::volumeGain(volume));
        QCOMPARE(s, out);
    }

    // One access unit of 480 samples per datagram: 44100 / 480 = 91.875 per second of sound.
    void packetsPerSecondOfSound_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("kind");
        QTest::newRow("48 kHz float") << 48000 << int(AudioSampleKind::Float32);
        QTest::newRow("44.1 kHz 16-bit") << 44100 << int(AudioSampleKind::Int16);
    }
    void packetsPerSecondOfSound()
    {
        QFETCH(int, rate);
        QFETCH(int, kind);
        const AudioSampleFormat format{rate, 2, AudioSampleKind(kind)};
        // rate / 100 frames make a 10 ms chunk, 480 or 441 frames, so 200 chunks last 2 s at
        // either rate.
        const QList<QByteArray> sent = encodeThroughWorker(200, format, rate / 100, 1000.0); // 2 s
        // 183.75 frames of sound; the resampler and encoder hold back a few.
        QVERIFY2(sent.size() >= 178 && sent.size() <= 184, qPrintable(QString::number(sent.size())));
        for (const QByteArray &d : sent) {
            QVERIFY(d.size() > 12);
            QVERIFY(d.size() <= AudioPacketHeader::kDatagramSize);
        }
        // Numbers that match the index from 0 on show that no datagram was lost, repeated or
        // reordered, which the counts and decoding below depend on.
        for (int i = 0; i < sent.size(); ++i)
            QCOMPARE(qFromBigEndian<quint16>(sent[i].constData() + 2), quint16(i));
        int failures = -1;
        const QVector<short> pcm = decodeDatagrams(sent, &failures);
        QCOMPARE(failures, 0); // every datagram is exactly one decodable access unit
        QCOMPARE(pcm.size(), sent.size() * 480 * 2);
        // An exact comparison works because the finder answers in steps of 10 Hz. A resampler
        // using a wrong input rate would shift the tone off 1000.
        QCOMPARE(dominantFrequency(pcm, 2, 44100), 1000.0);
    }

    // Volume 0 differs from a pause: packets keep flowing, about 45 for this half second, but they
    // decode to zeros. The peak is taken without skipping the start, so not even the first samples
    // may carry sound.
    void volumeZeroGivesSilence()
    {
        m_settings->set("settings.ini", "/other/volume", 0);
        const QList<QByteArray> sent = encodeThroughWorker(50, {48000, 2, AudioSampleKind::Float32}, 480, 700.0);
        QVERIFY(sent.size() > 30);
        const QVector<short> pcm = decodeDatagrams(sent);
        QVERIFY(!pcm.isEmpty());
        QCOMPARE(peak(pcm), short(0));
    }

    // The volume is set between two runs, and the second builds a new encoder that must pick it
    // up. The full level is about 16384, so the reduced one should lie near 2900, with bounds at
    // about 2460 and 3440. The first 4096 samples are skipped to leave out the codec's start.
    void volumeHalfScalesDown()
    {
        const AudioSampleFormat f{48000, 2, AudioSampleKind::Float32};
        const short full = peak(decodeDatagrams(encodeThroughWorker(50, f, 480, 700.0)), 4096);
        m_settings->set("settings.ini", "/other/volume", 50);
        const short half = peak(decodeDatagrams(encodeThroughWorker(50, f, 480, 700.0)), 4096);
        QVERIFY(full > 10000);
        // -15 dB is 0.178; AAC keeps the level within a few per cent.
        QVERIFY2(half > full * 0.15 && half < full * 0.21, qPrintable(QStringLiteral("%1 %2").arg(full).arg(half)));
    }

    // Had the paused chunks been queued and sent later, the second run would give about 91
    // packets, not 46.
    void pausedChunksAreDroppedNotQueued()
    {
        const AudioSampleFormat f{48000, 2, AudioSampleKind::Float32};
        // Muted all through: nothing at all.
        QCOMPARE(encodeThroughWorker(40, f, 480, 1000.0, 0, 40).size(), 0);
        // Half of one second paused: half a second of sound is sent (45.9 frames), no backlog.
        const QList<QByteArray> sent = encodeThroughWorker(100, f, 480, 1000.0, 25, 75);
        QVERIFY2(sent.size() >= 42 && sent.size() <= 47, qPrintable(QString::number(sent.size())));
    }

    // 1000 chunks of 3840 bytes offer 3.84 MB to a queue that nobody empties. It must stay within
    // its limit, yet end less than one chunk below it, which shows that it fills up before it
    // starts to drop.
    void queueIsBounded()
    {
        UdpCollector rx;
        desktop_audio owner(QHostAddress::LocalHost, rx.port());
        desktop_audio_encoder encoder(&owner); // never started: nothing drains the queue
        const QByteArray chunk(3840, '\0');
        for (int i = 0; i < 1000; ++i)
            encoder.appendPcm(chunk.constData(), chunk.size(), {48000, 2, AudioSampleKind::Float32});
        QVERIFY(encoder.queuedBytes() <= desktop_audio_encoder::kMaxQueuedBytes);
        QVERIFY(encoder.queuedBytes() > desktop_audio_encoder::kMaxQueuedBytes - chunk.size());
    }

    // Whole path: the simulated device plays a tone; a receiver decodes it from the wire.
    void receiverDecodesTheTone_data()
    {
        QTest::addColumn<bool>("refusesFloat");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("frequency");
        // The rows lead through the float path, the 16-bit retry and the down-mix from six
        // channels. Different tones make sure that a result belongs to its own row.
        QTest::newRow("float stereo") << false << 2 << 1000.0;
        QTest::newRow("16-bit fallback") << true << 2 << 1500.0;
        QTest::newRow("5.1 device") << false << 6 << 600.0;
    }
    void receiverDecodesTheTone()
    {
        QFETCH(bool, refusesFloat);
        QFETCH(int, channels);
        QFETCH(double, frequency);
        platform::SimulatedAudioBackend sim;
        sim.addEndpoint(platform::AudioFlow::Playback, "dev", "Speakers", {48000, channels, AudioSampleKind::Float32});
        sim.setRefusesFloat("dev", refusesFloat);
        sim.setLoopbackTone("dev", frequency, 0.5);
        platform::updateBackends([&](platform::Backends &b) { b.audio = &sim; });
        UdpCollector rx;
        {
            desktop_audio sender(QHostAddress::LocalHost, rx.port());
            sender.startRecorder();
            // 80 packets of 480 samples are about 0.87 s of sound, enough for the frequency search
            // after its skipped start.
            QTRY_VERIFY_WITH_TIMEOUT(rx.poll() >= 80, 15000);
            sender.stopRecorder();
        }
        platform::updateBackends([&](platform::Backends &b) { b.audio = m_sim; });
        rx.poll();
        int failures = -1;
        const QVector<short> pcm = decodeDatagrams(rx.datagrams, &failures);
        QCOMPARE(failures, 0);
        QCOMPARE(dominantFrequency(pcm, 2, 44100), frequency);
        // Amplitude 0.5 arrives as about half scale: the samples were read in their real format.
        const short p = peak(pcm, 4096);
        // Half scale is about 16384, and the bounds leave room for what the codec changes.
        QVERIFY2(p > 13000 && p < 20000, qPrintable(QString::number(p)));
        QCOMPARE(qFromBigEndian<quint16>(rx.datagrams.first().constData() + 2), quint16(0));
    }

    // The receiver simulator takes the stream as a receiver would: header, order, decoding.
    void receiverSimulatorTakesTheStream()
    {
        platform::SimulatedAudioBackend sim;
        sim.addEndpoint(platform::AudioFlow::Playback, "dev", "Speakers");
        sim.setLoopbackTone("dev", 800.0, 0.5);
        platform::updateBackends([&](platform::Backends &b) { b.audio = &sim; });
        // Ports picked by the system keep the test clear of other programs; the bound audio port
        // is asked for afterwards.
        receiversim::ReceiverSim receiver;
        receiver.setPorts(receiversim::SimPorts::ephemeral());
        QVERIFY(receiver.start(QHostAddress::LocalHost));
        {
            desktop_audio sender(QHostAddress::LocalHost, receiver.boundPorts().audioData);
            sender.startRecorder();
            QTRY_VERIFY_WITH_TIMEOUT(receiver.audioPackets() >= 60, 15000);
            sender.stopRecorder();
        }
        platform::updateBackends([&](platform::Backends &b) { b.audio = m_sim; });
        // Runs the event loop a little longer, so that datagrams still on their way are handled
        // before the counters are compared.
        QTest::qWait(50);
        QCOMPARE(receiver.audioSequenceErrors(), 0);
        QCOMPARE(receiver.audioDecodeErrors(), 0);
        // Samples are counted per channel: 60 packets must give 60 * 480 = 28800. A unit that
        // failed to decode would leave the total short.
        QCOMPARE(receiver.audioSamplesDecoded(), qint64(receiver.audioPackets()) * 480);
        QVERIFY2(receiver.audioPeak() > 0.4 && receiver.audioPeak() < 0.6, qPrintable(QString::number(receiver.audioPeak())));
        QCOMPARE(receiver.recorder()->events(receiversim::Channel::Audio, "error").size(), 0);
        receiver.stop();
    }

    // Pausing and resuming must be harmless without an encoder, both before the start and after
    // the stop. With one running, ten further packets after the resume prove that it did not stay
    // paused.
    void pauseAndResumeThroughTheSender()
    {
        platform::SimulatedAudioBackend sim;
        sim.addEndpoint(platform::AudioFlow::Playback, "dev", "Speakers");
        sim.setLoopbackTone("dev", 1000.0, 0.5);
        platform::updateBackends([&](platform::Backends &b) { b.audio = &sim; });
        UdpCollector rx;
        {
            desktop_audio sender(QHostAddress::LocalHost, rx.port());
            sender.pauseEncoder(); // no encoder yet: nothing happens
            sender.startRecorder();
            QTRY_VERIFY_WITH_TIMEOUT(rx.poll() >= 10, 15000);
            sender.pauseEncoder();
            sender.resumeEncoder();
            const int before = rx.poll();
            QTRY_VERIFY_WITH_TIMEOUT(rx.poll() >= before + 10, 15000);
            sender.stopRecorder();
            sender.resumeEncoder(); // encoder gone again: nothing happens
        }
        platform::updateBackends([&](platform::Backends &b) { b.audio = m_sim; });
    }

    // Silence on the wire proves something just if capture really ran. The test therefore waits
    // until the device has handed over 24000 frames, half a second that would otherwise have
    // produced about 45 datagrams.
    void soundSwitchOffSendsNothing()
    {
        m_settings->set("Palvento.ini", "sound_enable", 0);
        platform::SimulatedAudioBackend sim;
        sim.addEndpoint(platform::AudioFlow::Playback, "dev", "Speakers");
        sim.setLoopbackTone("dev", 1000.0, 0.5);
        platform::updateBackends([&](platform::Backends &b) { b.audio = &sim; });
        UdpCollector rx;
        {
            desktop_audio sender(QHostAddress::LocalHost, rx.port());
            sender.startRecorder();
            QTRY_VERIFY_WITH_TIMEOUT(sim.loopbackFramesDelivered("dev") >= 48000 / 2, 15000);
            sender.stopRecorder();
        }
        platform::updateBackends([&](platform::Backends &b) { b.audio = m_sim; });
        QCOMPARE(rx.poll(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAudioPackets)
#include "tst_audiopackets.moc"
