// A casting session built with this build's own session parts carries the PC's sound:
// a tone played into the private PulseAudio daemon arrives at the receiver as AAC-ELD
// that it decodes.

#include "receiver_sim/receiversim.h"
#include "sender/desktop_rtsp.h"
#include "shell/socketporttool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace receiversim;

namespace {
// Builds a complete WAV file in memory, a 44-byte header followed by 16-bit stereo samples with
// the same sine in both channels at half of full scale. Returns false if the file cannot be opened
// or the write comes up short.
bool writeTone(const QString &path, double seconds, double hz)
{
    const int rate = 44100, frames = int(rate * seconds);
    QByteArray pcm;
    // A frame is two 2-byte samples, so 3 s gives 132300 frames and 529200 bytes.
    pcm.resize(frames * 4);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = qint16(std::lround(0.5 * 32767 * std::sin(2 * M_PI * hz * i / rate)));
    QByteArray h;
    // WAV header numbers are little-endian whatever the host: 44100 (0xAC44) in 4 bytes goes out
    // as 44 AC 00 00.
    const auto le = [&h](quint32 v, int bytes) {
        for (int b = 0; b < bytes; ++b)
            h.append(char((v >> (8 * b)) & 0xff));
    };
    h += "RIFF";
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of format chunk, 8 of data chunk
    // header, then the samples.
    le(36 + quint32(pcm.size()), 4);
    h += "WAVEfmt ";
    le(16, 4);
    le(1, 2); // PCM
    le(2, 2); // stereo
    le(rate, 4);
    le(rate * 4, 4);
    le(4, 2);
    le(16, 2);
    h += "data";
    le(quint32(pcm.size()), 4);
    QFile f(path);
    return f.open(QFile::WriteOnly) && f.write(h + pcm) == h.size() + pcm.size();
}
} // namespace

class tst_CastAudio : public QObject
{
    Q_OBJECT
private slots:
    // A QSKIP here skips the whole test case, not just this function.
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: no private PulseAudio daemon (run through scripts/test)");
        if (QStandardPaths::findExecutable("paplay").isEmpty())
            QSKIP("paplay is not installed");
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display to cast");
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // Must come before the writableLocation() calls below, or the settings would land in the
        // user's real folders.
        QStandardPaths::setTestModeEnabled(true);
        QSettings s(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/settings.ini",
                    QSettings::IniFormat);
        s.setValue("HardwareEncode", 0);
        s.setValue("virtual_audio_enable", 0);
        QSettings(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Vornix.ini"), QSettings::IniFormat).setValue("/Video/fps", 10);
    }

    void sessionCarriesSound()
    {
        QThread simThread;
        simThread.start();
        auto *sim = new ReceiverSim;
        sim->moveToThread(&simThread);
        sim->setPorts(SimPorts::ephemeral());
        QVERIFY(sim->start(QHostAddress::LocalHost));
        const SimPorts p = sim->boundPorts();
        socketPortTool::getInstance()->resetPorts();
        // Maps the receiver's fixed ports to the ones the simulator bound, so this has to follow
        // start() and precede the session.
        socketPortTool::getInstance()->pausePortJson(QJsonDocument(QJsonObject{
            {"hasChanged", true}, {"ports", QJsonObject{{"51040", p.session}, {"51030", p.frames}}}}).toJson());

        const QString wav = m_dir.filePath("tone.wav");
        QVERIFY(writeTone(wav, 3.0, 1000.0));
        {
            // The session's own parts: the sound comes with it unasked.
            desktop_rtsp session("127.0.0.1", 0, true, false);
            session.startRTSP();
            // The tone is played only once video is decoding, so that it falls within a running
            // session.
            QTRY_VERIFY_WITH_TIMEOUT(sim->videoFramesDecoded() > 0, 15000);
            QProcess play;
            play.start("paplay", {wav});
            QVERIFY(play.waitForFinished(15000));
            QCOMPARE(play.exitCode(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(sim->audioPackets() > 100, 10000);
            session.stopRTSP();
        }
        QVERIFY2(sim->audioSamplesDecoded() > 44100, qPrintable(QString::number(sim->audioSamplesDecoded())));
        QCOMPARE(sim->audioDecodeErrors(), 0);
        QCOMPARE(sim->audioSequenceErrors(), 0);
        // The tone was written with a peak of 0.5; silence would fail here even if every packet
        // decoded.
        QVERIFY2(sim->audioPeak() > 0.2, qPrintable(QString::number(sim->audioPeak())));

        sim->stop();
        // The simulator is deleted in its own thread, whose event loop must still run, hence
        // before quit(); the blocking call returns once it is gone.
        QMetaObject::invokeMethod(sim, [sim] { delete sim; }, Qt::BlockingQueuedConnection);
        simThread.quit();
        simThread.wait();
    }

private:
    // Holds the tone and serves as working folder; removed with its contents when the test object
    // goes.
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_CastAudio)
#include "tst_castaudio.moc"
