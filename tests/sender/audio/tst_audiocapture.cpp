// Loopback capture and device control on the simulated sound server: device switching
// and restore, mute handling, down-mix, the sound switch, the format fallback, the
// volume monitor, the default-device helpers and the start/stop races of the sender.

#include "platform/backends.h"
#include "audiotesthelpers.h"

#include "doubles/simulatedaudiobackend.h"
#include "sender/audio/audiodevicemonitor.h"
#include "sender/audio/audioendpoints.h"
#include "sender/audio/audiorecorder.h"
#include "sender/audio/audioutils.h"
#include "sender/audio/desktop_audio.h"

#include <QtTest>

#include <memory>

using namespace audiotest;
using platform::AudioFlow;
using platform::AudioSampleFormat;
using platform::AudioSampleKind;
using AudioDevMonitorSpace::AudioDeviceMonitor;


// Each test gets its own simulated sound server from init(), adds the endpoints it needs, then
// drives a RecorderRun, a desktop_audio, the device monitor or the AudioUtils helpers against it
// and checks what the server was left with. Capture runs on a thread of its own, so results are
// awaited with the QTRY macros, and the state after a session is checked once stop() has joined
// that thread. The device monitor is one instance shared by all tests, which is why cleanup() has
// to detach it.
class TestAudioCapture : public QObject
{
    Q_OBJECT

    SettingsSandbox *m_settings = nullptr;
    // Owned here; the backend table holds a bare pointer to it. The table entry therefore has to
    // be cleared before this is reset, as cleanup() does.
    std::unique_ptr<platform::SimulatedAudioBackend> m_sim;

    void useSim()
    {
        m_sim.reset(new platform::SimulatedAudioBackend);
        platform::updateBackends([&](platform::Backends &b) { b.audio = m_sim.get(); });
    }

private slots:
    // One sandbox serves the whole run; init() clears it, so a setting written by one test does
    // not reach the next.
    void initTestCase() { m_settings = new SettingsSandbox; }
    void cleanupTestCase()
    {
        platform::updateBackends([&](platform::Backends &b) { b.audio = nullptr; });
        delete m_settings;
    }
    void init()
    {
        m_settings->clear();
        useSim();
    }
    void cleanup()
    {
        // The order matters. Clearing the callback first waits for a notification in progress, so
        // test locals captured by reference are out of use. Then the watch is dropped, the backend
        // table lets go of the simulator, and the simulator is destroyed last.
        AudioDeviceMonitor::getInstance()->setCallback(nullptr);
        AudioDeviceMonitor::getInstance()->setContext(nullptr);
        AudioDeviceMonitor::getInstance()->stopRender();
        platform::updateBackends([&](platform::Backends &b) { b.audio = nullptr; });
        m_sim.reset();
    }

    // What happens to the default device and its mute around a capture session.
    void deviceRouting_data()
    {
        QTest::addColumn<QString>("virtualName");
        QTest::addColumn<int>("virtualEnable");
        QTest::addColumn<bool>("mutedBefore");
        QTest::addColumn<QString>("defaultDuring");
        QTest::addColumn<bool>("speakerMutedDuring");
        // With the first virtual device the default moves to "virt" and the speakers stay audible;
        // with the screenshare device it moves too, but the speakers are muted. In the other rows
        // the speakers are captured themselves and muted meanwhile. The "already muted" row guards
        // the restore: a session that simply unmuted at its end would leave the speakers on.
        QTest::newRow("voze zozuv, enabled") << "Voze Zozuv Audio" << 1 << false << "virt" << false;
        QTest::newRow("screenshare, enabled") << "screenshare_audio" << 1 << false << "virt" << true;
        QTest::newRow("voze zozuv, disabled") << "Voze Zozuv Audio" << 0 << false << "spk" << true;
        QTest::newRow("disabled, already muted") << "Voze Zozuv Audio" << 0 << true << "spk" << true;
        QTest::newRow("no virtual device") << "HDMI Output" << 1 << false << "spk" << true;
        QTest::newRow("vornix audio is not a capture target") << "Vornix Audio" << 1 << false << "spk" << true;
    }
    void deviceRouting()
    {
        QFETCH(QString, virtualName);
        QFETCH(int, virtualEnable);
        QFETCH(bool, mutedBefore);
        QFETCH(QString, defaultDuring);
        QFETCH(bool, speakerMutedDuring);
        m_settings->set("settings.ini", "virtual_audio_enable", virtualEnable);
        // "spk" is added first and is expected to be the default from then on; no test here sets
        // it explicitly unless it needs another one.
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers");
        m_sim->addEndpoint(AudioFlow::Playback, "virt", virtualName);
        m_sim->setMuted(AudioFlow::Playback, "spk", mutedBefore);
        // Both endpoints play, so packets arrive whichever one is captured. The count of delivered
        // frames further down tells which one it was.
        m_sim->setLoopbackTone("spk", 440, 0.5);
        m_sim->setLoopbackTone("virt", 440, 0.5);

        RecorderRun run;
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.packets() >= 3, 10000);
        QCOMPARE(m_sim->defaultEndpoint(AudioFlow::Playback), defaultDuring);
        bool muted = false;
        QVERIFY(m_sim->isMuted(AudioFlow::Playback, "spk", &muted));
        QCOMPARE(muted, speakerMutedDuring);
        QVERIFY(m_sim->loopbackFramesDelivered(defaultDuring) > 0); // captured from the default
        // stop() returns true once the capture thread has ended, so the checks below see the
        // default device and the mute as the finished session left them.
        QVERIFY(run.stop());

        QCOMPARE(m_sim->defaultEndpoint(AudioFlow::Playback), QStringLiteral("spk"));
        QVERIFY(m_sim->isMuted(AudioFlow::Playback, "spk", &muted));
        QCOMPARE(muted, mutedBefore);
        QCOMPARE(m_sim->openLoopbackCount(), 0);
    }

    // On a server whose loopback carries the device's mute, the captured device stays on.
    void capturedDeviceIsNotMutedWhereMuteSilencesLoopback()
    {
        // With the virtual device switched off, the speakers are the captured device, the case in
        // which deviceRouting() expects them to be muted.
        m_settings->set("settings.ini", "virtual_audio_enable", 0);
        m_sim->setLoopbackFollowsDeviceVolume(true);
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers");
        m_sim->setLoopbackTone("spk", 440, 0.5);
        RecorderRun run;
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.packets() >= 3, 10000);
        bool muted = true;
        QVERIFY(m_sim->isMuted(AudioFlow::Playback, "spk", &muted));
        QVERIFY(!muted);
        const QByteArray pcm = run.bytes();
        // Samples are read as 4-byte floats. The tone has amplitude 0.5, so a peak above 0.4
        // proves real sound, while a muted loopback would give a peak near 0.
        const float *f = reinterpret_cast<const float *>(pcm.constData());
        float peakValue = 0;
        for (int i = 0; i < pcm.size() / 4; ++i)
            peakValue = qMax(peakValue, qAbs(f[i]));
        QVERIFY(peakValue > 0.4f);
    }

    // No endpoint is added, so the server has no default device. The session has to end by itself,
    // since stop() is not called before the wait, and it must not deliver a packet.
    void noDefaultDeviceCapturesNothing()
    {
        RecorderRun run;
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 10000);
        QCOMPARE(run.packets(), 0);
    }

    // A stop that comes before the session starts must be remembered. If start() discarded the
    // earlier request, the endless tone would keep the session running and the wait for finished()
    // would time out.
    void stopBeforeStartReturnsAtOnce()
    {
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers");
        m_sim->setLoopbackTone("spk", 440, 0.5);
        RecorderRun run;
        run.recorder().stop();
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 10000);
        QCOMPARE(run.packets(), 0);
        QCOMPARE(m_sim->openLoopbackCount(), 0);
    }

    // The first packet proves that the stream is open before it is broken. After that the session
    // must return without a stop(); otherwise a vanished device would leave the capture thread
    // behind.
    void deviceGoneEndsCapture()
    {
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers");
        m_sim->setLoopbackTone("spk", 440, 0.5);
        RecorderRun run;
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.packets() >= 1, 10000);
        m_sim->breakLoopback("spk");
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 10000);
    }

    // The first two channels of every frame; a packet larger than the down-mix buffer
    // arrives in pieces with nothing lost or overrun.
    void downmixToTwoChannels_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("frames");
        // Expected output is frames * min(channels, 2) * bytes per sample. The first row gives 480
        // * 2 * 4 = 3840 bytes, the 10000-frame row 10000 * 2 * 4 = 80000, the 16-bit one 20000 *
        // 2 * 2 = 80000, and the mono row 480 * 1 * 2 = 960, because one channel is not widened to
        // two.
        QTest::newRow("5.1 float, 10 ms") << 6 << int(AudioSampleKind::Float32) << 480;
        QTest::newRow("5.1 float, larger than the buffer") << 6 << int(AudioSampleKind::Float32) << 10000;
        QTest::newRow("7.1 16-bit, larger than the buffer") << 8 << int(AudioSampleKind::Int16) << 20000;
        QTest::newRow("stereo passes as is") << 2 << int(AudioSampleKind::Float32) << 480;
        QTest::newRow("mono passes as is") << 1 << int(AudioSampleKind::Int16) << 480;
    }
    void downmixToTwoChannels()
    {
        QFETCH(int, channels);
        QFETCH(int, kind);
        QFETCH(int, frames);
        const AudioSampleFormat format{48000, channels, AudioSampleKind(kind)};
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers", format);
        // For the 16-bit rows the endpoint also refuses float, so the session settles on the
        // format in which the packet below is written.
        m_sim->setRefusesFloat("spk", kind == int(AudioSampleKind::Int16));
        // Sample value = frame * 16 + channel, so every sample says where it came from.
        QByteArray packet(frames * format.bytesPerFrame(), Qt::Uninitialized);
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c) {
                // The modulus keeps values inside the qint16 range, and a float holds them
                // exactly. Frame 2, channel 1 gives 33; frame 1875, channel 0 gives 30000, which
                // becomes 0. A sample from the neighbouring channel is off by 1, one from the
                // neighbouring frame by 16. The pattern repeats after 1875 frames, so a lost block
                // of that length is caught by the size check instead.
                const int v = (f * 16 + c) % 30000;
                if (format.kind == AudioSampleKind::Float32)
                    reinterpret_cast<float *>(packet.data())[f * channels + c] = float(v);
                else
                    reinterpret_cast<qint16 *>(packet.data())[f * channels + c] = qint16(v);
            }
        }
        // All frames go in as a single packet, queued before capture starts, so any splitting seen
        // later was done by the recorder.
        m_sim->pushLoopback("spk", packet);
        RecorderRun run;
        run.start();
        const int outChannels = qMin(channels, 2);
        const int expectedBytes = frames * outChannels * format.bitsPerSample() / 8;
        // The full byte count is awaited before stopping, so that a stop does not cut off the
        // remaining pieces of a large packet.
        QTRY_COMPARE_WITH_TIMEOUT(run.bytes().size(), expectedBytes, 10000);
        QVERIFY(run.stop());
        for (int size : run.sizes())
            QVERIFY(size <= AudioRecorder::kDownmixBufferBytes);
        const AudioSampleFormat got = run.lastFormat();
        QCOMPARE(got.channels, outChannels);
        QCOMPARE(int(got.kind), kind);
        // The recorder reports the format it delivers, not that of the device: a 5.1 endpoint
        // reads as 2 channels here.
        QCOMPARE(run.recorder().channels(), outChannels);
        QCOMPARE(run.recorder().sampleRate(), 48000);
        // For a packet delivered in pieces this is the size of the last piece, not the total.
        QCOMPARE(run.recorder().lastPacketBytes(), run.sizes().last());
        const QByteArray out = run.bytes();
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < outChannels; ++c) {
                const int want = (f * 16 + c) % 30000;
                const int have = format.kind == AudioSampleKind::Float32
                                     ? int(reinterpret_cast<const float *>(out.constData())[f * outChannels + c])
                                     : reinterpret_cast<const qint16 *>(out.constData())[f * outChannels + c];
                // The comparison is done by hand so that the message is built just for a mismatch;
                // the largest row compares 40000 samples. QFAIL leaves the test at the first one.
                if (have != want)
                    QFAIL(qPrintable(QStringLiteral("frame %1 channel %2: %3 not %4").arg(f).arg(c).arg(have).arg(want)));
            }
        }
    }

    // The device's own format is float, but opening it that way is refused. The recorder must
    // retry with 16-bit samples and report that kind with each packet, since a consumer that read
    // them as floats would get noise.
    void refusedFloatFallsBackToSixteenBit()
    {
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers", {44100, 2, AudioSampleKind::Float32});
        m_sim->setRefusesFloat("spk", true);
        m_sim->setLoopbackTone("spk", 440, 0.5);
        RecorderRun run;
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.packets() >= 2, 10000);
        QCOMPARE(int(run.lastFormat().kind), int(AudioSampleKind::Int16));
        QCOMPARE(run.lastFormat().bitsPerSample(), 16);
    }

    // The switch must take effect in a running session, without a restart. Sound counts as on
    // while the cleared settings have no entry for it, which the first packet shows.
    void soundSwitchReadPerPacket()
    {
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers");
        const AudioSampleFormat f{48000, 2, AudioSampleKind::Float32};
        qint64 frame = 0;
        RecorderRun run;
        run.start();
        m_sim->pushLoopback("spk", tonePacket(f, 480, 440, 0.5, &frame));
        QTRY_COMPARE_WITH_TIMEOUT(run.packets(), 1, 10000);
        m_settings->set("Palvento.ini", "sound_enable", 0);
        for (int i = 0; i < 5; ++i)
            m_sim->pushLoopback("spk", tonePacket(f, 480, 440, 0.5, &frame));
        // 6 * 480 = 2880 frames means that the recorder has drained the five packets pushed while
        // the switch was off. Turning it on earlier could let one of them through and spoil the
        // count of 2 below.
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->loopbackFramesDelivered("spk"), qint64(6 * 480), 10000);
        m_settings->set("Palvento.ini", "sound_enable", 1);
        m_sim->pushLoopback("spk", tonePacket(f, 480, 440, 0.5, &frame));
        QTRY_COMPARE_WITH_TIMEOUT(run.packets(), 2, 10000);
    }

    // Lookups ignore case and accept a name that merely contains the device name, as "VOZE ZOZUV
    // Virtual" shows. Without a suitable device switchOutputDevice(true) reports false.
    void endpointHelpers()
    {
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers");
        QVERIFY(!findCastAudioDevice());
        QVERIFY(!AudioUtils::findVornixAudio());
        QVERIFY(!switchOutputDevice(true));
        m_sim->addEndpoint(AudioFlow::Playback, "vz", "VOZE ZOZUV Virtual");
        m_sim->addEndpoint(AudioFlow::Playback, "va", "Vornix Audio Device");
        QVERIFY(findCastAudioDevice());
        QVERIFY(AudioUtils::findVornixAudio());
        QVERIFY(switchOutputDevice(true));
        QCOMPARE(m_sim->defaultEndpoint(AudioFlow::Playback), QStringLiteral("vz"));
        // The device is still present, so the false result comes from the setting alone. The
        // setting is turned on again before the way back to the speakers is tested.
        m_settings->set("settings.ini", "virtual_audio_enable", 0);
        QVERIFY(!switchOutputDevice(true));
        m_settings->set("settings.ini", "virtual_audio_enable", 1);
        QVERIFY(switchOutputDevice(false));
        QCOMPARE(m_sim->defaultEndpoint(AudioFlow::Playback), QStringLiteral("spk"));
    }

    // Indexes refer to the list of names and double as endpoint ids. Where the default is a
    // virtual device that has to be left, the last acceptable endpoint wins: with real devices at
    // 0 and 2 the answer is 2. The screenshare device is skipped as a target, yet being the
    // default does not trigger a switch.
    void switchToNoVornixAudio_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("defaultIndex");
        QTest::addColumn<int>("expectedIndex");
        QTest::newRow("speaker default: unchanged") << QStringList{"Vornix Audio", "Speakers", "Headphones"} << 1 << 1;
        QTest::newRow("virtual default: the later real device wins")
            << QStringList{"Speakers", "Vornix Audio", "Headphones"} << 1 << 2;
        QTest::newRow("voze zozuv default") << QStringList{"Speakers", "voze zozuv"} << 1 << 0;
        QTest::newRow("screenshare and cables are skipped")
            << QStringList{"Speakers", "Voze Zozuv", "screenshare_audio", "Virtual Audio Cable"} << 1 << 0;
        QTest::newRow("screenshare default is left alone") << QStringList{"Speakers", "screenshare_audio"} << 1 << 1;
    }
    void switchToNoVornixAudio()
    {
        QFETCH(QStringList, names);
        QFETCH(int, defaultIndex);
        QFETCH(int, expectedIndex);
        for (int i = 0; i < names.size(); ++i)
            m_sim->addEndpoint(AudioFlow::Playback, QString::number(i), names[i]);
        // Set explicitly, because the default would otherwise be the first endpoint added, index
        // 0.
        m_sim->setDefaultEndpoint(AudioFlow::Playback, QString::number(defaultIndex));
        AudioUtils::switchToNoVornixAudio();
        QCOMPARE(m_sim->defaultEndpoint(AudioFlow::Playback), QString::number(expectedIndex));
    }

    // The helper thread waits for the virtual device, restores the default and ends.
    void defaultAudioHelperEnds_data()
    {
        QTest::addColumn<bool>("deviceAppears");
        QTest::newRow("device appears") << true;
        QTest::newRow("device never appears") << false;
    }
    void defaultAudioHelperEnds()
    {
        QFETCH(bool, deviceAppears);
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers");
        AudioUtils utils;
        utils.setWaitSchedule(5, 20);
        utils.startDeaultAudio();
        // The busy state must be visible as soon as the call returns, not once the thread gets
        // going; otherwise the second call below could start another helper.
        QVERIFY(utils.isBusy());
        utils.startDeaultAudio(); // busy: ignored
        if (deviceAppears) {
            // An installer adds the device and makes it the default.
            m_sim->addEndpoint(AudioFlow::Playback, "va", "Vornix Audio", {48000, 2, AudioSampleKind::Float32}, true);
        }
        QVERIFY(utils.waitDefaultAudioDone(10000)); // the helper thread has ended
        QVERIFY(!utils.isBusy());
        QCOMPARE(m_sim->defaultEndpoint(AudioFlow::Playback), QStringLiteral("spk"));
        utils.startDeaultAudio(); // can run again afterwards
        QVERIFY(utils.waitDefaultAudioDone(10000));
        QTRY_VERIFY(!utils.isBusy());
    }

    // The rows pin down a split at 0xFFF. Below it the virtual key is the low byte and the scan
    // flag is set: 0xFFE gives 0xFE. From 0xFFF on, 0xFFF is subtracted and the flag is clear:
    // 0x1000 gives 0x01. The scan code is the virtual key plus 0x80 within a byte, so 0x41 gives
    // 0xC1 and 0xAF wraps to 0x2F.
    void keyStrokes_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("down");
        QTest::addColumn<int>("vk");
        QTest::addColumn<int>("scan");
        QTest::addColumn<bool>("scanFlag");
        QTest::newRow("0x41 down") << 0x41 << true << 0x41 << 0xC1 << true;
        QTest::newRow("0x41 up") << 0x41 << false << 0x41 << 0xC1 << true;
        QTest::newRow("0x1000") << 0x1000 << true << 0x01 << 0x81 << false;
        QTest::newRow("volume up 0xAF") << 0xAF << true << 0xAF << 0x2F << true;
        QTest::newRow("0xFFE last below") << 0xFFE << true << 0xFE << 0x7E << true;
        QTest::newRow("0xFFF first above") << 0xFFF << false << 0x00 << 0x80 << false;
        QTest::newRow("0xFFF + 0xAE") << (0xFFF + 0xAE) << true << 0xAE << 0x2E << false;
    }
    void keyStrokes()
    {
        QFETCH(int, key);
        QFETCH(bool, down);
        QFETCH(int, vk);
        QFETCH(int, scan);
        QFETCH(bool, scanFlag);
        QList<AudioUtils::KeyStroke> sent;
        AudioUtils::setKeyInjector([&sent](const AudioUtils::KeyStroke &k) { sent.append(k); });
        AudioUtils::sendKey(key, down);
        // The injector refers to the local list and outlives this function unless it is removed.
        // The call after it must leave the list at one entry.
        AudioUtils::setKeyInjector({});
        AudioUtils::sendKey(key, down); // no injector: dropped quietly
        QCOMPARE(sent.size(), 1);
        QCOMPARE(int(sent[0].virtualKey), vk);
        QCOMPARE(int(sent[0].scanCode), scan);
        QCOMPARE(sent[0].scanCodeFlag, scanFlag);
        QCOMPARE(sent[0].keyUp, !down);
    }

    // Notifications arrive within the call that changes the device, so the list can be compared
    // without waiting. The name lookup ignores case here too.
    void monitorReportsMuteAndVolume()
    {
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers");
        m_sim->addEndpoint(AudioFlow::Playback, "vz", "Voze Zozuv");
        AudioDeviceMonitor *monitor = AudioDeviceMonitor::getInstance();
        QVERIFY(!monitor->isRenderMuted()); // nothing watched
        QVERIFY(!monitor->watchRenderByName("no such device"));
        QVERIFY(monitor->watchRenderByName("VOZE zozuv"));
        QList<QPair<int, float>> calls;
        int context = 0;
        monitor->setContext(&context);
        monitor->setCallback([&](int kind, float value, void *ctx) {
            QCOMPARE(ctx, static_cast<void *>(&context));
            calls.append({kind, value});
        });
        m_sim->setMuted(AudioFlow::Playback, "vz", true);
        QVERIFY(monitor->isRenderMuted());
        m_sim->setMuted(AudioFlow::Playback, "vz", false);
        m_sim->setVolume(AudioFlow::Playback, "vz", 0.0f);
        // Volume 0 counts as muted even though the mute flag is off.
        QVERIFY(monitor->isRenderMuted());
        m_sim->setVolume(AudioFlow::Playback, "vz", 0.25f);
        m_sim->setMuted(AudioFlow::Playback, "spk", true); // not watched
        QVERIFY(!monitor->isRenderMuted());
        // In order: mute reports -1, unmute 1, then the two volume changes report their new
        // levels. The change to "spk" adds no fifth entry.
        const QList<QPair<int, float>> expected{{2, -1.0f}, {2, 1.0f}, {2, 0.0f}, {2, 0.25f}};
        QCOMPARE(calls, expected);
        monitor->stopRender();
        m_sim->setMuted(AudioFlow::Playback, "vz", true);
        QCOMPARE(calls.size(), 4);
        // The device is muted at this point, but with no watch the monitor answers false.
        QVERIFY(!monitor->isRenderMuted());
    }

    // Clearing the callback waits for a notification in progress; none comes after it.
    void clearingTheCallbackWaitsForARunningOne()
    {
        m_sim->addEndpoint(AudioFlow::Playback, "vz", "Voze Zozuv");
        AudioDeviceMonitor *monitor = AudioDeviceMonitor::getInstance();
        QVERIFY(monitor->watchRenderByName("voze zozuv"));
        // The callback uses these locals by reference. That is sound just because
        // setCallback(nullptr) does not return while a call is running.
        QSemaphore entered, release;
        QAtomicInt calls;
        monitor->setCallback([&](int, float, void *) {
            calls.fetchAndAddOrdered(1);
            entered.release();
            release.acquire();
        });
        // The callback runs in the thread that changes the device and blocks there, so the change
        // needs a thread of its own; made from the test thread it would hang before release is
        // signalled.
        std::unique_ptr<QThread> notifier(
            QThread::create([this] { m_sim->setMuted(AudioFlow::Playback, "vz", true); }));
        notifier->start();
        QVERIFY(entered.tryAcquire(1, 10000));
        QAtomicInt cleared;
        std::unique_ptr<QThread> clearer(QThread::create([&] {
            monitor->setCallback(nullptr);
            cleared.storeRelease(1);
        }));
        clearer->start();
        // wait() returning false means that the thread is still running after 200 ms, so
        // setCallback(nullptr) has not returned while the callback holds on.
        QVERIFY(!clearer->wait(200)); // still blocked behind the running callback
        QCOMPARE(cleared.loadAcquire(), 0);
        release.release();
        QVERIFY(clearer->wait(10000));
        QVERIFY(notifier->wait(10000));
        // This change would raise the count to 2 if the cleared callback were still reachable.
        m_sim->setMuted(AudioFlow::Playback, "vz", false);
        QCOMPARE(calls.loadAcquire(), 1);
    }

    // The sender stops queueing sound while the family's device is muted or at 0,
    // and a notification after its deletion reaches nothing.
    void speakerMonitorGatesTheSender()
    {
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers");
        m_sim->addEndpoint(AudioFlow::Playback, "vz", "Voze Zozuv");
        // Muted before the sender exists, so no notification can tell it; the constructor has to
        // read the state itself.
        m_sim->setMuted(AudioFlow::Playback, "vz", true);
        auto sender = std::make_unique<desktop_audio>(QHostAddress::LocalHost, 9);
        QVERIFY(sender->speakerMuted()); // initial state taken from the device
        m_sim->setMuted(AudioFlow::Playback, "vz", false);
        QVERIFY(!sender->speakerMuted());
        m_sim->setVolume(AudioFlow::Playback, "vz", 0.0f);
        QVERIFY(sender->speakerMuted());
        m_sim->setVolume(AudioFlow::Playback, "vz", 0.6f);
        QVERIFY(!sender->speakerMuted());
        sender.reset();
        m_sim->setMuted(AudioFlow::Playback, "vz", true); // nobody listens any more
        m_sim->setVolume(AudioFlow::Playback, "vz", 0.1f);
        QVERIFY(!AudioDeviceMonitor::getInstance()->isRenderMuted()); // watch released
    }

    // The ordinary speakers are muted, but the sender follows the virtual device. Without one it
    // must not take the speakers' mute for its own, or it would stop sending sound.
    void noVirtualDeviceNoMonitor()
    {
        m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers");
        m_sim->setMuted(AudioFlow::Playback, "spk", true);
        desktop_audio sender(QHostAddress::LocalHost, 9);
        QVERIFY(!sender.speakerMuted());
    }

    // Start/stop races of the sender.
    void stopRaces_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("stop right after start") << 0;
        QTest::newRow("stop during start") << 1;
        QTest::newRow("repeated start and stop") << 2;
        QTest::newRow("stop without start") << 3;
        QTest::newRow("delete while running") << 4;
        QTest::newRow("capture cannot start") << 5;
    }
    void stopRaces()
    {
        QFETCH(int, mode);
        // Mode 5 leaves the server without a device, so capture has nothing to open.
        if (mode != 5) {
            m_sim->addEndpoint(AudioFlow::Playback, "spk", "Speakers");
            m_sim->setLoopbackTone("spk", 440, 0.5);
        }
        UdpCollector rx;
        auto sender = std::make_unique<desktop_audio>(QHostAddress::LocalHost, rx.port());
        switch (mode) {
        case 0:
            sender->startRecorder();
            sender->stopRecorder();
            break;
        case 1: {
            // The stop comes from a second thread about 10 ms after the start begins. The thread
            // uses the local sender by reference and is joined before the sender can be destroyed.
            // The extra stop afterwards covers a first one that came too early to end the session.
            std::unique_ptr<QThread> stopper(QThread::create([&sender] {
                QThread::msleep(10);
                sender->stopRecorder();
            }));
            stopper->start();
            sender->startRecorder();
            QVERIFY(stopper->wait(10000));
            sender->stopRecorder();
            break;
        }
        case 2:
            for (int i = 0; i < 8; ++i) {
                sender->startRecorder();
                // Even rounds stop at once and odd rounds after 30 ms, so both a session still
                // starting and one already capturing are stopped.
                if (i % 2)
                    QThread::msleep(30);
                sender->stopRecorder();
                QVERIFY(!sender->isStarted());
            }
            break;
        case 3:
            sender->stopRecorder();
            sender->stopRecorder();
            break;
        case 4:
            sender->startRecorder();
            // A received datagram proves that capture, encoding and sending are all running when
            // the destructor has to end them.
            QTRY_VERIFY_WITH_TIMEOUT(rx.poll() > 0, 10000);
            break;
        case 5:
            sender->startRecorder();
            QTRY_VERIFY_WITH_TIMEOUT(!sender->isStarted(), 10000); // ended by itself
            sender->stopRecorder();
            break;
        }
        QElapsedTimer t;
        t.start();
        // In mode 4 nobody has called stopRecorder(), so the destructor alone must end the threads
        // and close the loopback. The time limit catches one that merely waits.
        sender.reset();
        QVERIFY(t.elapsed() < 10000);
        QCOMPARE(m_sim->openLoopbackCount(), 0);
        if (mode != 5)
            QCOMPARE(m_sim->defaultEndpoint(AudioFlow::Playback), QStringLiteral("spk"));
    }
};

// Builds a main() with a QCoreApplication, so no display is needed. The moc include must follow
// the class, because it is defined in this source file.
QTEST_GUILESS_MAIN(TestAudioCapture)
#include "tst_audiocapture.moc"
