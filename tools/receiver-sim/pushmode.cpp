#include "pushmode.h"

#include "receiver_sim/pushingsender.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>

using namespace receiversim;

int runPush(const PushOptions &o)
{
    PushingSender s;
    s.setTarget(o.pc, o.rtspPort, o.mirrorPort);
    if (!o.source.isNull())
        s.setSourceAddress(o.source);
    s.setTimeoutMs(5000);
    if (!o.hardwareAddress.isEmpty())
        s.setHardwareAddress(o.hardwareAddress);
    bool checkKey = false;
    if (!o.publicKeyFile.isEmpty()) {
        QFile f(o.publicKeyFile);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "receiver-sim: cannot read %s\n", qPrintable(o.publicKeyFile));
            return 1;
        }
        s.setPublicKeyPem(f.readAll());
        checkKey = true;
    }
    // A short clip, sent round and round: enough motion to see it is live.
    const H264Clip clip = encodeH264Clip(o.width, o.height, o.fps);
    if (clip.config.isEmpty() || clip.frames.isEmpty()) {
        std::fprintf(stderr, "receiver-sim: cannot encode a %dx%d picture\n", o.width, o.height);
        return 1;
    }
    if (!s.openRtsp()) {
        std::fprintf(stderr, "receiver-sim: cannot reach %s:%u\n", qPrintable(o.pc.toString()), o.rtspPort);
        return 1;
    }
    bool valid = false;
    PushReply r = s.options(true, checkKey ? &valid : nullptr);
    if (!r.ok || r.status != 200) {
        std::fprintf(stderr, "receiver-sim: OPTIONS failed (status %d)\n", r.status);
        return 1;
    }
    if (checkKey && !valid) {
        std::fprintf(stderr, "receiver-sim: the PC's answer to the challenge does not verify\n");
        return 1;
    }
    quint16 dataPort = 0;
    r = s.setupVideo(&dataPort);
    if (!r.ok || r.status != 200) {
        std::fprintf(stderr, "receiver-sim: SETUP failed (status %d)\n", r.status);
        return 1;
    }
    if (!s.openMirror(0)) {
        std::fprintf(stderr, "receiver-sim: cannot open the mirror-data connection\n");
        return 1;
    }
    if (o.sound) {
        s.announce();
        s.setupAudio(4096);
        s.record();
    }
    const quint16 configType = o.camera ? 512 : 256;
    const quint16 frameType = o.camera ? 513 : 257;
    if (!s.sendMirror(mirrorPacket(configType, clip.config))) {
        std::fprintf(stderr, "receiver-sim: the PC closed the mirror-data connection\n");
        return 1;
    }
    std::printf("receiver-sim: pushing %s %dx%d at %d fps to %s for %d s\n", o.camera ? "camera" : "screen",
                o.width, o.height, o.fps, qPrintable(o.pc.toString()), o.seconds);
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    const qint64 frameMs = 1000 / qMax(1, o.fps);
    qint64 sent = 0;
    quint16 seq = 0;
    while (clock.elapsed() < qint64(o.seconds) * 1000 && !(o.stop && o.stop->load())) {
        const QByteArray &unit = clip.frames[int(sent % clip.frames.size())];
        if (!s.sendMirror(mirrorPacket(frameType, unit))) {
            std::fprintf(stderr, "receiver-sim: the PC closed the mirror-data connection after %lld frames\n",
                         static_cast<long long>(sent));
            return 1;
        }
        if (o.sound)
            s.sendRtp(rtpPacket(seq, quint32(seq) * 512, pcmPayload(seq)));
        ++seq;
        ++sent;
        const qint64 due = sent * frameMs;
        if (due > clock.elapsed())
            QThread::msleep(quint64(due - clock.elapsed()));
    }
    s.teardown(119);
    s.closeMirror(0);
    s.closeRtsp();
    std::printf("receiver-sim: pushed %lld frames\n", static_cast<long long>(sent));
    return 0;
}
