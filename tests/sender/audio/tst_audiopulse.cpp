// The audio sender against a real PulseAudio daemon (the private one of scripts/test,
// with null sinks "speaker" and "screenshare"): devices, default switching and
// restore, mute and volume notifications, loopback capture of a played tone, and the
// AAC-ELD stream of a casting session decoded on the receiving end.

#include "platform/backends.h"
#include "audiotesthelpers.h"

#include "platform/audio/audiobackend.h"
#include "platform/audio/pulseaudiobackend.h"
#include "sender/audio/audiodevicemonitor.h"
#include "sender/audio/desktop_audio.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

using namespace audiotest;
using platform::AudioFlow;
using AudioDevMonitorSpace::AudioDeviceMonitor;

// The default playback device is as expected; else the message names who else uses
// the daemon at that moment.
#define COMPARE_DEFAULT_SINK(expected)                                                                                 \
    do {                                                                                                               \
        const QString actualSink = m_pulse->defaultEndpoint(AudioFlow::Playback);                                      \
        const QString expectedSink = (expected);                                                                       \
        QVERIFY2(actualSink == expectedSink, qPrintable(QStringLiteral("default sink \"%1\", expected \"%2\"; %3")     \
                                                            .arg(actualSink, expectedSink, otherPulseClients())));     \
    } while (false)

namespace {

// True only when the program ends by itself with exit code 0. A program that cannot start, crashes
// or runs past timeoutMs gives false. After kill() the second wait lets the process end before the
// QProcess object is destroyed.
bool run(const QString &program, const QStringList &args, int timeoutMs = 15000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The exit status is not looked at: a failed pactl shows up as empty or unexpected text, so
// callers judge the output itself, as surroundDeviceIsDownmixed does with the module number.
QString pactlOut(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(15000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The other programs connected to the daemon (not this test, not pactl), for the
// message of a failed check: the daemon is shared by the whole test pass, and a test
// that casts with sound without holding the lock "pulseaudio" moves its default sink.
QString otherPulseClients()
{
    QStringList others;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // One block per client, so that the process id and the binary name matched below belong to the
    // same client.
    const QStringList blocks = pactlOut({"list", "clients"}).split(QStringLiteral("Client #"), Qt::SkipEmptyParts);
    static const QRegularExpression idRe(QStringLiteral("application\\.process\\.id = \"([^\"]*)\""));
    static const QRegularExpression binRe(QStringLiteral("application\\.process\\.binary = \"([^\"]*)\""));
    for (const QString &block : blocks) {
        const QString id = idRe.match(block).captured(1);
        const QString binary = binRe.match(block).captured(1);
        // A client that states no binary is left out, since captured(1) is empty when the pattern
        // finds nothing.
        if (id != pid && binary != QLatin1String("pactl") && !binary.isEmpty())
            others << QStringLiteral("%1 (pid %2)").arg(binary, id);
    }
    return others.isEmpty() ? QStringLiteral("no other program is connected to the sound server")
                            : QStringLiteral("also connected to the sound server: ") + others.join(QStringLiteral(", "));
}

// Takes the first sample of each interleaved frame: with two channels, frame 3 is read at index 6.
// Anything but Float32 is read as 16-bit and divided by 32768, so 16384 becomes 0.5 and both kinds
// share one scale. The integer division drops an incomplete last frame, and qMax keeps a format
// with zero bytes per frame from dividing by zero.
QVector<float> leftChannel(const QByteArray &bytes, const platform::AudioSampleFormat &f)
{
    QVector<float> out;
    const int frames = bytes.size() / qMax(1, f.bytesPerFrame());
    for (int i = 0; i < frames; ++i) {
        if (f.kind == platform::AudioSampleKind::Float32)
            out.append(reinterpret_cast<const float *>(bytes.constData())[i * f.channels]);
        else
            out.append(reinterpret_cast<const qint16 *>(bytes.constData())[i * f.channels] / 32768.0f);
    }
    return out;
}

} // namespace

// The slots share one daemon, so init() puts sinks and settings back to a known state before each
// of them and before each data row. A test may therefore leave the default device or a volume
// changed, but has to undo anything resetSinks() does not cover, such as a loaded module or a
// changed environment variable.
class TestAudioPulse : public QObject
{
    Q_OBJECT

    SettingsSandbox *m_settings = nullptr;
    // Holds the tone files, and gives unreachableServerIsSaidOnce a socket path at which nothing
    // exists.
    QTemporaryDir m_dir;
    // Stays null until initTestCase has passed its skip checks, which is how cleanupTestCase knows
    // whether there are sinks to reset. It is borrowed from platform::audioBackend() and not
    // deleted here.
    platform::AudioBackend *m_pulse = nullptr;

    // Besides cleaning up between tests, this serves muteAndVolumeReachTheCallback as the change
    // back to full volume, and the surround test as the way off a sink about to be unloaded.
    void resetSinks()
    {
        m_pulse->setDefaultEndpoint(AudioFlow::Playback, "speaker");
        for (const char *sink : {"speaker", "screenshare"}) {
            m_pulse->setMuted(AudioFlow::Playback, sink, false);
            m_pulse->setVolume(AudioFlow::Playback, sink, 1.0f);
        }
    }
    // Returns when paplay has ended, so a caller can stop its recorder straight afterwards. An
    // empty sink leaves the choice to the daemon, which plays to the current default device.
    bool play(const QString &wav, const QString &sink = QString())
    {
        QStringList args;
        if (!sink.isEmpty())
            args << QStringLiteral("--device=") + sink;
        args << wav;
        return run(QStringLiteral("paplay"), args);
    }

private slots:
    // A QSKIP here skips all the tests of the class, not just this slot.
    void initTestCase()
    {
        // Only a private daemon: the tests switch the default device and mute sinks.
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: no private PulseAudio daemon (run through scripts/test)");
        platform::updateBackends([&](platform::Backends &b) { b.audio = nullptr; });
        platform::AudioBackend *pulse = platform::audioBackend();
        if (!pulse->isAvailable())
            QSKIP("no PulseAudio server reachable");
        const QList<platform::AudioEndpoint> sinks = pulse->endpoints(AudioFlow::Playback);
        if (platform::findEndpoint(sinks, "speaker").id.isEmpty()
            || platform::findEndpoint(sinks, "screenshare").id.isEmpty())
            QSKIP("the PulseAudio daemon lacks the sinks \"speaker\" and \"screenshare\"");
        if (QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty())
            QSKIP("paplay is not installed");
        m_pulse = pulse;
        m_settings = new SettingsSandbox;
        // The two tones differ in pitch, rate and length: 1000 Hz for one second at 44100, and
        // 1200 Hz for 1.5 seconds at 48000, both at amplitude 0.5. The level and frequency checks
        // further down rest on these numbers.
        QVERIFY(writeToneWav(m_dir.filePath("tone1000.wav"), 44100, 1.0, 1000.0, 0.5));
        QVERIFY(writeToneWav(m_dir.filePath("tone1200.wav"), 48000, 1.5, 1200.0, 0.5));
    }
    // Also runs after a skipped initTestCase, when both pointers may still be null.
    void cleanupTestCase()
    {
        if (m_pulse)
            resetSinks();
        delete m_settings;
    }
    void init()
    {
        m_settings->clear();
        resetSinks();
    }

    void devicesAndDefault()
    {
        const QList<platform::AudioEndpoint> sinks = m_pulse->endpoints(AudioFlow::Playback);
        QCOMPARE(platform::findEndpoint(sinks, "speaker").name, QStringLiteral("Speakers"));
        QCOMPARE(platform::findEndpoint(sinks, "screenshare").name, QStringLiteral("screenshare_audio"));
        // PulseAudio gives each sink a monitor source named after it with this ending; those are
        // for recording and must not appear among the playback devices.
        for (const platform::AudioEndpoint &e : sinks)
            QVERIFY(!e.id.endsWith(QLatin1String(".monitor")));
        COMPARE_DEFAULT_SINK(QStringLiteral("speaker"));
        QVERIFY(m_pulse->setDefaultEndpoint(AudioFlow::Playback, "screenshare"));
        // Asked through pactl, so the switch is confirmed by the daemon and not merely by the
        // backend that made it.
        QCOMPARE(pactlOut({"get-default-sink"}), QStringLiteral("screenshare"));
        // A refused name must also leave the default where it was, which the next check confirms.
        QVERIFY(!m_pulse->setDefaultEndpoint(AudioFlow::Playback, "no-such-sink"));
        COMPARE_DEFAULT_SINK(QStringLiteral("screenshare"));
        platform::AudioSampleFormat mix;
        QVERIFY(m_pulse->mixFormat("speaker", &mix));
        QVERIFY(mix.isValid());
        QVERIFY(!m_pulse->mixFormat("no-such-sink", &mix));
        bool muted = true;
        QVERIFY(!m_pulse->isMuted(AudioFlow::Playback, "no-such-sink", &muted));
    }

    // A sound server that is not there is said once, however often it is asked for
    // (each call tries again), and so is its coming back.
    void unreachableServerIsSaidOnce()
    {
        // A message handler is a plain function pointer, so the lambda below cannot capture the
        // local list and reaches it through this static pointer.
        static QStringList *said = nullptr;
        QStringList lines;
        said = &lines;
        const QByteArray server = qgetenv("PULSE_SERVER");
        // Runs on an early return from a failed check too; otherwise later tests would look for
        // the missing server and the handler would write to a list that is gone. Being declared
        // after lines, it runs before that list is destroyed.
        auto restore = qScopeGuard([&] {
            qputenv("PULSE_SERVER", server);
            qInstallMessageHandler(nullptr);
            said = nullptr;
        });
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_dir.filePath("no-server")));
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
            if (said && qstrcmp(context.category, "palvento.audio.pulse") == 0)
                *said << message;
        });
        // A separate backend object, so that its first contact is with the missing server; m_pulse
        // is not involved.
        platform::PulseAudioBackend pulse;
        QVERIFY(!pulse.isAvailable());
        QVERIFY(pulse.endpoints(AudioFlow::Playback).isEmpty());
        QVERIFY(pulse.defaultEndpoint(AudioFlow::Playback).isEmpty());
        QVERIFY(!pulse.isAvailable());
        QCOMPARE(lines.filter(QStringLiteral("PulseAudio server not reachable")).size(), 1);
        // The total is compared as well, so a differently worded second message in this category
        // also fails the test.
        QCOMPARE(lines.size(), 1);
        qputenv("PULSE_SERVER", server);
        QVERIFY(pulse.isAvailable());
        QVERIFY(!platform::findEndpoint(pulse.endpoints(AudioFlow::Playback), "speaker").id.isEmpty());
        QCOMPARE(lines.filter(QStringLiteral("PulseAudio server reachable again")).size(), 1);
        QCOMPARE(lines.size(), 2);
    }

    // Changes made by anybody (here pactl) reach the monitor's callback.
    void muteAndVolumeReachTheCallback_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<float>("expected");
        QTest::addColumn<bool>("reportsMuted");
        // A mute is reported as -1, which sets it apart from any volume.
        QTest::newRow("mute") << QStringList{"set-sink-mute", "screenshare", "1"} << -1.0f << true;
        QTest::newRow("volume 50%") << QStringList{"set-sink-volume", "screenshare", "50%"} << 0.5f << false;
        // Volume zero arrives as 0 and not as -1, yet isRenderMuted() has to be true for it as
        // well.
        QTest::newRow("volume 0") << QStringList{"set-sink-volume", "screenshare", "0"} << 0.0f << true;
        QTest::newRow("volume 25%") << QStringList{"set-sink-volume", "screenshare", "25%"} << 0.25f << false;
    }
    void muteAndVolumeReachTheCallback()
    {
        QFETCH(QStringList, command);
        QFETCH(float, expected);
        QFETCH(bool, reportsMuted);
        AudioDeviceMonitor *monitor = AudioDeviceMonitor::getInstance();
        // The sink is called "screenshare" in lower case, so this also requires a lookup that
        // ignores case.
        QVERIFY(monitor->watchRenderByName("SCREENSHARE"));
        QMutex mutex;
        QList<float> values;
        // Only kind 2 is kept. The list is guarded by the mutex because the test thread reads it
        // while notifications may come in from elsewhere.
        monitor->setCallback([&](int kind, float value, void *) {
            QMutexLocker l(&mutex);
            if (kind == 2)
                values.append(value);
        });
        QVERIFY(run("pactl", command));
        // 99 stands for no value yet; it is far from each expected value, so the wait below cannot
        // succeed before a notification has come.
        auto last = [&] {
            QMutexLocker l(&mutex);
            return values.isEmpty() ? 99.0f : values.last();
        };
        // The notification comes some time after pactl has returned, hence the polling. Only the
        // latest value counts, so intermediate reports do no harm.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(last() - expected) < 0.01f, 10000);
        QCOMPARE(monitor->isRenderMuted(), reportsMuted);
        // Unmuted at full volume again: the callback gets the volume scalar back.
        resetSinks();
        // In the mute row the volume was not touched, so the value has to go from -1 back to 1
        // through the unmuting.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(last() - 1.0f) < 0.01f, 10000);
        monitor->setCallback(nullptr);
        monitor->stopRender();
    }

    // A tone played to the default device is captured; the devices are put back.
    void toneIsCaptured_data()
    {
        QTest::addColumn<int>("virtualEnable");
        QTest::addColumn<QString>("captured");
        QTest::addColumn<bool>("speakerMutedDuring");
        // With the virtual device the default moves to "screenshare" and the speaker is muted for
        // the duration; without it the speaker stays the default, remains audible and is captured
        // directly.
        QTest::newRow("through the virtual device") << 1 << "screenshare" << true;
        QTest::newRow("from the speaker itself") << 0 << "speaker" << false;
    }
    void toneIsCaptured()
    {
        QFETCH(int, virtualEnable);
        QFETCH(QString, captured);
        QFETCH(bool, speakerMutedDuring);
        m_settings->set("settings.ini", "virtual_audio_enable", virtualEnable);
        RecorderRun rec;
        rec.start();
        // Packets arrive before anything is played, so the first one shows that capture is running
        // and the start of the tone will not be missed.
        QTRY_VERIFY_WITH_TIMEOUT(rec.packets() > 0, 10000);
        COMPARE_DEFAULT_SINK(captured);
        // Starts as the opposite of what is expected, so a call that succeeds without writing the
        // result is caught.
        bool muted = !speakerMutedDuring;
        QVERIFY(m_pulse->isMuted(AudioFlow::Playback, "speaker", &muted));
        QCOMPARE(muted, speakerMutedDuring);
        QVERIFY(play(m_dir.filePath("tone1000.wav"))); // to the default device
        QVERIFY(rec.stop());

        COMPARE_DEFAULT_SINK(QStringLiteral("speaker"));
        QVERIFY(m_pulse->isMuted(AudioFlow::Playback, "speaker", &muted));
        QVERIFY(!muted);
        const platform::AudioSampleFormat f = rec.lastFormat();
        QCOMPARE(f.channels, 2);
        QCOMPARE(int(f.kind), int(platform::AudioSampleKind::Float32));
        // Packets of about 10 ms.
        QVERIFY(rec.recorder().lastPacketBytes() > 0);
        const QVector<float> left = leftChannel(rec.bytes(), f);
        // At least half a second of the one-second tone, which also rules out an empty list for
        // the checks below.
        QVERIFY(left.size() > f.sampleRate / 2);
        float peakValue = 0;
        for (float v : left)
            peakValue = qMax(peakValue, qAbs(v));
        // The tone has amplitude 0.5, so the range lets it through unchanged but rejects silence,
        // a halved level of 0.25 or a doubled one of 1.0.
        QVERIFY2(peakValue > 0.4f && peakValue < 0.6f, qPrintable(QString::number(peakValue)));
        QCOMPARE(dominantFrequency(left, f.sampleRate, 0), 1000.0);
    }

    // A 5.1 playback device: the loopback comes in six channels, the recorder hands on
    // the front left and right.
    void surroundDeviceIsDownmixed()
    {
        // On success pactl prints the index of the new module, which is needed again to unload it;
        // text that is not a number means that loading failed.
        const QString module = pactlOut({"load-module", "module-null-sink", "sink_name=surround", "channels=6",
                                         "channel_map=surround-51", "sink_properties=device.description=Surround"});
        bool isNumber = false;
        module.toInt(&isNumber);
        if (!isNumber)
            QSKIP("the PulseAudio daemon cannot load another null sink");
        // The default goes back to "speaker" before the module is unloaded, so the sink is no
        // longer in use as the default when it disappears. The recorder is declared later and is
        // therefore destroyed first.
        auto unload = qScopeGuard([&] {
            resetSinks();
            run("pactl", {"unload-module", module});
        });
        platform::AudioSampleFormat mix;
        QVERIFY(m_pulse->mixFormat("surround", &mix));
        QCOMPARE(mix.channels, 6);
        // With the virtual device enabled the default would move to "screenshare", and the
        // six-channel sink would not be the one captured.
        m_settings->set("settings.ini", "virtual_audio_enable", 0);
        QVERIFY(m_pulse->setDefaultEndpoint(AudioFlow::Playback, "surround"));
        RecorderRun rec;
        rec.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.packets() > 0, 10000);
        QVERIFY(play(m_dir.filePath("tone1000.wav")));
        QVERIFY(rec.stop());
        COMPARE_DEFAULT_SINK(QStringLiteral("surround"));
        const platform::AudioSampleFormat f = rec.lastFormat();
        QCOMPARE(f.channels, 2);
        QCOMPARE(rec.recorder().channels(), 2);
        const QVector<float> left = leftChannel(rec.bytes(), f);
        float peakValue = 0;
        for (float v : left)
            peakValue = qMax(peakValue, qAbs(v));
        // Only a lower bound here: the stereo tone is spread over six channels on its way, so the
        // exact level is not fixed as it is in toneIsCaptured.
        QVERIFY2(peakValue > 0.2f, qPrintable(QString::number(peakValue)));
        QCOMPARE(dominantFrequency(left, f.sampleRate, 0), 1000.0);
    }

    // What a casting session sends: decodable AAC-ELD carrying the played tone.
    void castingCarriesDecodableAudio()
    {
        // Lives outside the inner block, so datagrams can still be collected after the sender has
        // been destroyed.
        UdpCollector rx;
        {
            desktop_audio sender(QHostAddress::LocalHost, rx.port());
            sender.startRecorder();
            QTRY_VERIFY_WITH_TIMEOUT(rx.poll() > 5, 10000);
            // init() has cleared the settings, so this also checks that the virtual device is used
            // when nothing is configured.
            COMPARE_DEFAULT_SINK(QStringLiteral("screenshare"));
            QVERIFY(play(m_dir.filePath("tone1200.wav")));
            rx.poll();
            sender.stopRecorder();
        }
        rx.poll();
        COMPARE_DEFAULT_SINK(QStringLiteral("speaker"));
        // 1.5 times 92 is 138, so the limit of 120 leaves some room.
        QVERIFY(rx.datagrams.size() > 120); // 1.5 s of sound at ~92 per second, and more
        for (int i = 0; i < rx.datagrams.size(); ++i) {
            const QByteArray &d = rx.datagrams[i];
            QCOMPARE(d.left(2), QByteArray::fromHex("8060"));
            // Bytes 2 and 3 count the datagrams from zero in big-endian order, so a lost, repeated
            // or reordered one fails at its index. The cast makes the expected number wrap after
            // 65535, as the 16-bit field does.
            QCOMPARE(qFromBigEndian<quint16>(d.constData() + 2), quint16(i));
            QCOMPARE(d.mid(8, 4), QByteArray::fromHex("01000000"));
        }
        // Starts at -1, so a decoder that does not set the count fails the check for 0.
        int failures = -1;
        const QVector<short> pcm = decodeDatagrams(rx.datagrams, &failures);
        QCOMPARE(failures, 0);
        // The file was written at 48000 and the decoded sound is measured at 44100; a mistake in
        // the rate conversion would shift the tone away from 1200 Hz.
        QCOMPARE(dominantFrequency(pcm, 2, 44100, 0), 1200.0);
        // Amplitude 0.5 is about 16384 in 16-bit samples; 12000 allows for some loss in encoding.
        QVERIFY(peak(pcm) > 12000);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAudioPulse)
#include "tst_audiopulse.moc"
