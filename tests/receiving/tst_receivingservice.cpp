// The receiving service over loopback: RTSP replies, connections, the
// mirror-data stream, audio, the core logger and the fail-soft start.

#include "receiving/service/httpd.h"
#include "receiving/service/raop.h"
#include "receiving/service/raop_crypto.h"
#include "receiving/service/receiver_logger.h"
#include "receiving/service/tcpserver.h"
#include "support/threadwakes.h"
#include "receiver_sim/pushingsender.h"
#include "receiver_sim/plistvariant.h"
#include "servicefixture.h"
#include "outputcapture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QtTest>

#include <atomic>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <pthread.h>
#include <link.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <vector>

using receiversim::PushingSender;
using receiversim::PushReply;

class TestReceivingService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loggerToStderr();
    void loggerCallbackAndLevels();

    void challengeAnsweredNotHandled();
    void repliesByteForByte();
    void setupStreams();
    void audioSessionDeliversInOrder();
    void teardown119ClosesAfterReply();
    void requestWithoutCSeqGetsNoReply();
    void splitAndPipelinedRequests();
    void malformedClosesOnlyItsConnection();
    void oversizedHeaderCloses();
    void hostilePlists_data();
    void hostilePlists();
    void fortyNinthConnectionWaits();
    void passwordDemandsDigest();

    void mirrorPackets();
    void mirrorHostileLengths_data();
    void mirrorHostileLengths();
    void ninthMirrorConnectionWaits();
    void keepAliveOnAccepted_data();
    void keepAliveOnAccepted();
    void restartedScreenReplacesItsOld();

    void mirrorServerSpeaksThroughTheLog();
    void idleMirrorServerSleeps();
    void stopRightAfterStart();
    void threadsCarryLittleThreadLocalStorage();

    void missingKeyFailsSoft();
    void busyPortThenRestart();
    void keyFileSettings();
    void notSetUpSaidOnce();
    void hardwareAddressMissingWarned();

private:
    void connectSender(PushingSender &s, const QHostAddress &source = QHostAddress());
    TestKey m_key{2048};
    LoopbackService m_svc;
};

void TestReceivingService::initTestCase() { QVERIFY(m_key.pkey); }

void TestReceivingService::init() { QVERIFY(m_svc.start(testConfig(m_key.privatePem, INADDR_LOOPBACK, 0, 0))); }

void TestReceivingService::cleanup() { m_svc.stop(); }

void TestReceivingService::connectSender(PushingSender &s, const QHostAddress &source)
{
    m_svc.aim(s, m_key, source, 10000);
    QVERIFY(s.openRtsp());
}

namespace {
// The level word of the first log line holding text, or nothing.
QString levelOfLine(ServiceRecorder &rec, const QString &text)
{
    QMutexLocker l(&rec.mutex);
    for (const QString &line : rec.log)
        if (line.contains(text))
            return line.left(5).trimmed();
    return QString();
}

} // namespace

// Reads of 8 bytes (the wake-up counter's) on the mirror-data server's thread
// wait this long first, while it is not 0; every other read goes straight on.
static std::atomic<int> gSlowWakeReadsMs{0};

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    using ReadFn = ssize_t (*)(int, void *, size_t);
    static const ReadFn next = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
    const int slow = gSlowWakeReadsMs.load(std::memory_order_relaxed);
    if (slow > 0 && count == sizeof(uint64_t)) {
        char name[16] = {0};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (!strcmp(name, "tcpserver"))
            std::this_thread::sleep_for(std::chrono::milliseconds(slow));
    }
    return next(fd, buffer, count);
}

namespace {
QStringList gCallbackTexts;
void collectLog(void *ctx, int level, const char *text)
{
    gCallbackTexts.append(QString::number(level) + QLatin1Char(':') + QString::fromUtf8(text));
    Q_UNUSED(ctx)
}
} // namespace

void TestReceivingService::loggerToStderr()
{
    receiver_logger *logger = receiver_logger_create();
    OutputCapture cap(2);
    receiver_logger_log(logger, RECEIVER_LOG_WARNING, "hello %s", "world");
    receiver_logger_log(logger, RECEIVER_LOG_DEBUG, "dropped at the default level");
    receiver_logger_log(logger, RECEIVER_LOG_ERR, "%s", QByteArray(5000, 'x').constData());
    receiver_logger_set_callback(logger, receiver_logger_discard, nullptr);
    receiver_logger_log(logger, RECEIVER_LOG_ERR, "discarded");
    const QList<QByteArray> lines = cap.finish().split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the empty rest
    QRegularExpression stamp(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\\d|3[01]) \\d\\d:\\d\\d:\\d\\d "));
    QVERIFY(stamp.match(QString::fromLatin1(lines[0])).hasMatch());
    QVERIFY(lines[0].endsWith(" hello world"));
    QCOMPARE(lines[1].size(), 19 + 1 + 1023); // time, blank, text cut at 1023
    receiver_logger_destroy(logger);
}

void TestReceivingService::loggerCallbackAndLevels()
{
    receiver_logger *logger = receiver_logger_create();
    gCallbackTexts.clear();
    receiver_logger_set_callback(logger, collectLog, nullptr);
    receiver_logger_set_level(logger, RECEIVER_LOG_INFO);
    receiver_logger_log(logger, RECEIVER_LOG_INFO, "six");
    receiver_logger_log(logger, RECEIVER_LOG_DEBUG, "seven");
    receiver_logger_log(logger, RECEIVER_LOG_ERR, "%s", QByteArray(5000, 'y').constData());
    QCOMPARE(gCallbackTexts.size(), 2);
    QCOMPARE(gCallbackTexts[0], QStringLiteral("6:six"));
    QCOMPARE(gCallbackTexts[1].size(), 2 + 4095);
    receiver_logger_destroy(logger);
}

void TestReceivingService::challengeAnsweredNotHandled()
{
    PushingSender s;
    connectSender(s);
    bool valid = false;
    const PushReply r = s.options(true, &valid);
    QVERIFY(r.ok);
    QCOMPARE(r.status, 200);
    QVERIFY(valid);
    QVERIFY(!r.hasHeader("Public"));
    QCOMPARE(r.header("Apple-Response").size(), 342);
    // The headers stand in their order.
    QCOMPARE(r.headers.value(0).first, QByteArray("CSeq"));
    QCOMPARE(r.headers.value(1).first, QByteArray("Apple-Jack-Status"));
    QCOMPARE(r.headers.value(2).first, QByteArray("Apple-Response"));
    // A challenge that is not base64 gets an empty response.
    const PushReply bad = s.request("OPTIONS", "*", {{"Apple-Challenge", "***"}});
    QVERIFY(bad.ok);
    QVERIFY(bad.hasHeader("Apple-Response"));
    QVERIFY(bad.header("Apple-Response").isEmpty());
}

void TestReceivingService::repliesByteForByte()
{
    PushingSender s;
    connectSender(s);
    const QByteArray jack = "Apple-Jack-Status: connected; type=analog\r\n";
    PushReply r = s.options(false);
    QCOMPARE(r.raw, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n" + jack +
                        "Public: ANNOUNCE, SETUP, RECORD, PAUSE, FLUSH, TEARDOWN, OPTIONS, GET_PARAMETER, "
                        "SET_PARAMETER\r\n\r\n");
    r = s.getParameter();
    QCOMPARE(r.raw, "RTSP/1.0 200 OK\r\nCSeq: 2\r\n" + jack +
                        "Content-Type: text/parameters\r\nContent-Length: 15\r\n\r\nVolume 1.000000");
    r = s.record();
    QCOMPARE(r.raw, "RTSP/1.0 200 OK\r\nCSeq: 3\r\n" + jack + "Audio-Latency: 3750\r\n\r\n");
    r = s.flush("seq=4711;rtptime=0");
    QCOMPARE(r.raw, "RTSP/1.0 200 OK\r\nCSeq: 4\r\n" + jack + "\r\n");
    r = s.request("POST", "/auth-setup", {}, "abcdef");
    QCOMPARE(r.raw, "RTSP/1.0 200 OK\r\nCSeq: 5\r\n" + jack + "Content-Length: 6\r\n\r\nabcdef");
    r = s.request("POST", "/fp-setup", {}, "xyz");
    QCOMPARE(r.raw, "RTSP/1.0 200 OK\r\nCSeq: 6\r\n" + jack + "\r\n");
    r = s.setupVideo(); // no body variant below
    QVERIFY(r.hasHeader("Session"));
    r = s.request("SETUP", "rtsp://pc/x");
    QCOMPARE(r.raw, "RTSP/1.0 200 OK\r\nCSeq: 8\r\n" + jack + "\r\n");
    r = s.request("SET_PARAMETER", "rtsp://pc/x", {{"Content-Type", "text/parameters"}}, "volume: -10.5\r\n");
    QCOMPARE(r.status, 200);
}

void TestReceivingService::setupStreams()
{
    PushingSender s;
    connectSender(s);
    quint16 port = 0;
    PushReply r = s.setupVideo(&port);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.header("Session"), QByteArray("ABBADDAA"));
    QCOMPARE(port, raop_service_mirror_port(m_svc.service)); // not the 7100 the request named
    QVERIFY(r.body.startsWith("bplist00"));

    quint16 data = 0, control = 0;
    r = s.setupAudio(4096, &data, &control);
    QCOMPARE(r.status, 200);
    QVERIFY(data != 0 && control != 0 && data != control);
    QCOMPARE(r.plist().value("streams").toList().value(0).toMap().value("type").toInt(), 96);
    // A second SETUP replaces the session with new ports.
    quint16 data2 = 0, control2 = 0;
    r = s.setupAudio(4096, &data2, &control2);
    QVERIFY(data2 != 0);
    QVERIFY(data2 != data || control2 != control);
}

void TestReceivingService::audioSessionDeliversInOrder()
{
    PushingSender s;
    connectSender(s);
    QCOMPARE(s.announce().status, 200);
    quint16 data = 0;
    QCOMPARE(s.setupAudio(4096, &data).status, 200);
    QCOMPARE(s.record().status, 200);
    QVERIFY(s.sendRtpScript({65533, 65534, 65535, 0, 1, 3, 2, 4, 4, 5}));
    QTRY_VERIFY_WITH_TIMEOUT(m_svc.scope->rec.audioCount() >= 8, 10000);
    QMutexLocker l(&m_svc.scope->rec.mutex);
    QCOMPARE(m_svc.scope->rec.audioSequences, (QVector<int>{65533, 65534, 65535, 0, 1, 3, 4, 5}));
    QCOMPARE(m_svc.scope->rec.audioTypes.first(), 4);
}

void TestReceivingService::teardown119ClosesAfterReply()
{
    PushingSender s;
    connectSender(s);
    QCOMPARE(s.setupVideo().status, 200);
    const PushReply r = s.teardown(119);
    QVERIFY(r.ok);
    QCOMPARE(r.header("Connection"), QByteArray("close"));
    QVERIFY(s.waitClosed(10000));
    QCOMPARE(m_svc.scope->rec.stopCount(), 1);
    QCOMPARE(m_svc.scope->rec.stops.first(), QStringLiteral("127.0.0.1+ctx"));

    PushingSender t;
    connectSender(t);
    QVERIFY(t.teardown(110).ok);
    QVERIFY(t.waitClosed(10000));
    QCOMPARE(m_svc.scope->rec.stopCount(), 1); // 110 only closes the video
}

void TestReceivingService::requestWithoutCSeqGetsNoReply()
{
    PushingSender s;
    connectSender(s);
    QVERIFY(s.sendRaw("OPTIONS * RTSP/1.0\r\nUser-Agent: x\r\n\r\n"));
    QVERIFY(!s.readReply(1500).ok);
    const PushReply r = s.options(false); // still connected and served
    QVERIFY(r.ok);
    QCOMPARE(r.header("CSeq"), QByteArray("1"));
}

void TestReceivingService::splitAndPipelinedRequests()
{
    PushingSender s;
    connectSender(s);
    const QByteArray one = s.buildRequest("GET_PARAMETER", "rtsp://pc/a", {}, "volume\r\n");
    QVERIFY(s.sendRaw(one, 1, 1)); // byte by byte
    PushReply r = s.readReply();
    QVERIFY(r.ok);
    QCOMPARE(r.header("CSeq"), QByteArray("1"));
    QVERIFY(!s.readReply(500).ok); // answered once

    const QByteArray a = s.buildRequest("RECORD", "rtsp://pc/a", {});
    const QByteArray b = s.buildRequest("GET_PARAMETER", "rtsp://pc/a", {});
    QVERIFY(s.sendRaw(a + b));
    r = s.readReply();
    QCOMPARE(r.header("CSeq"), QByteArray("2"));
    QVERIFY(r.hasHeader("Audio-Latency"));
    r = s.readReply();
    QCOMPARE(r.header("CSeq"), QByteArray("3"));
    QCOMPARE(r.body, QByteArray("Volume 1.000000"));
}

void TestReceivingService::malformedClosesOnlyItsConnection()
{
    PushingSender good, bad;
    connectSender(good);
    connectSender(bad);
    QVERIFY(good.options(false).ok);
    QVERIFY(bad.sendRaw("GARBAGE!! nonsense\r\n\r\n"));
    QVERIFY(bad.waitClosed(10000));
    const PushReply r = good.getParameter();
    QVERIFY(r.ok);
    QCOMPARE(r.status, 200);
}

void TestReceivingService::oversizedHeaderCloses()
{
    PushingSender s;
    connectSender(s);
    QByteArray req = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n";
    while (req.size() < 90000)
        req += "X-Pad: " + QByteArray(200, 'p') + "\r\n";
    s.sendRaw(req); // may fail part-way once the PC has closed
    QVERIFY(s.waitClosed(10000));
    const QByteArray huge = "ANNOUNCE * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 999999999\r\n\r\n";
    PushingSender t;
    connectSender(t);
    t.sendRaw(huge);
    QVERIFY(t.waitClosed(10000));
}

void TestReceivingService::hostilePlists_data()
{
    QTest::addColumn<QVariant>("root");
    QTest::newRow("array root") << QVariant(QVariantList{1, 2});
    QTest::newRow("streams not an array") << QVariant(QVariantMap{{"streams", QStringLiteral("x")}});
    QTest::newRow("string type")
        << QVariant(QVariantMap{{"streams", QVariantList{QVariantMap{{"type", QStringLiteral("110")}}}}});
    QTest::newRow("empty streams") << QVariant(QVariantMap{{"streams", QVariantList{}}});
    QTest::newRow("unknown type") << QVariant(QVariantMap{{"streams", QVariantList{QVariantMap{{"type", 42}}}}});
}

void TestReceivingService::hostilePlists()
{
    QFETCH(QVariant, root);
    PushingSender s;
    connectSender(s);
    PushReply r = s.request("SETUP", "rtsp://pc/x", {}, receiversim::variantToBinaryPlist(root));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.header("Session"), QByteArray("ABBADDAA"));
    QVERIFY(r.body.isEmpty());
    r = s.request("SETUP", "rtsp://pc/x", {}, "bplist00 not really");
    QCOMPARE(r.status, 200);
    QVERIFY(r.body.isEmpty());
    QVERIFY(s.teardown(0).ok);
    QCOMPARE(m_svc.scope->rec.stopCount(), 0);
}

void TestReceivingService::fortyNinthConnectionWaits()
{
    // Eight a host (the per-host limit), from six loopback hosts.
    QVector<PushingSender *> senders;
    for (int i = 0; i < 48; ++i) {
        auto *s = new PushingSender;
        senders.append(s);
        connectSender(*s, QHostAddress(quint32(0x7f000001 + i / 8)));
        QVERIFY(s->options(false).ok);
    }
    PushingSender extra;
    connectSender(extra, QHostAddress(QStringLiteral("127.0.0.7"))); // lands in the listen backlog
    QVERIFY(extra.sendRaw(extra.buildRequest("OPTIONS", "*", {})));
    QVERIFY(!extra.readReply(2500).ok);
    delete senders.takeFirst();
    const PushReply r = extra.readReply(10000);
    QVERIFY(r.ok);
    QCOMPARE(r.status, 200);
    qDeleteAll(senders);
}

void TestReceivingService::passwordDemandsDigest()
{
    raop_callback_table table{};
    table.audio_init = [](void *, int, int, int) -> void * { return nullptr; };
    table.audio_process = [](void *, void *, const char *, const void *, int, int) {};
    table.audio_destroy = [](void *, void *) {};
    static int setups = 0;
    setups = 0;
    table.video_setup = [](const char *) { ++setups; };
    raop *r = raop_receiver_create(4, &table, m_key.privatePem.constData(), nullptr);
    QVERIFY(r);
    raop_receiver_set_log_callback(r, receiver_logger_discard, nullptr);
    unsigned short port = 0;
    QCOMPARE(raop_receiver_start(r, &port, "1234567", 7, nullptr), -1);
    QCOMPARE(raop_receiver_start(r, &port, "123456", 6, QByteArray(65, 'p').constData()), -1);
    QCOMPARE(raop_receiver_start(r, &port, "123456", 6, "secret"), 1);

    PushingSender s;
    s.setTarget(QHostAddress::LocalHost, port, 1);
    QVERIFY(s.openRtsp());
    PushReply reply = s.setupVideo();
    QCOMPARE(reply.status, 401);
    QCOMPARE(reply.reason, QByteArray("Unauthorized"));
    QCOMPARE(reply.headers.value(0).first, QByteArray("WWW-Authenticate"));
    QCOMPARE(reply.header("CSeq"), QByteArray("1"));
    QCOMPARE(reply.header("Apple-Jack-Status"), QByteArray("connected; type=analog"));
    QVERIFY(reply.body.isEmpty());
    QCOMPARE(setups, 0);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Digest realm=\"airplay\", nonce=\"([0-9a-f]{32})\"$"))
                                          .match(QString::fromLatin1(reply.header("WWW-Authenticate")));
    QVERIFY(m.hasMatch());
    QCOMPARE(s.options(false).status, 200);

    // With the right digest the stream is set up.
    char response[33];
    const QByteArray nonce = m.captured(1).toLatin1();
    digest_compute_response("u", "airplay", "secret", nonce.constData(), "SETUP", "rtsp://pc/stream", response);
    QVariantMap stream{{"type", quint64(110)}};
    reply = s.request("SETUP", "rtsp://pc/stream",
                      {{"Authorization", "Digest username=\"u\", realm=\"airplay\", nonce=\"" + nonce +
                                             "\", uri=\"rtsp://pc/stream\", response=\"" + QByteArray(response) + "\""}},
                      receiversim::variantToBinaryPlist(QVariantMap{{"streams", QVariantList{stream}}}));
    QCOMPARE(reply.status, 200);
    QCOMPARE(setups, 1);
    raop_receiver_destroy(r);
}

void TestReceivingService::mirrorPackets()
{
    PushingSender s;
    connectSender(s);
    QVERIFY(s.openMirror(0));
    QVERIFY(s.openMirror(1));
    const QByteArray config = QByteArray::fromHex("000000016742c01e") + QByteArray(20, 'c');
    const QByteArray frame(5000, 'f');
    QByteArray stream = receiversim::mirrorPacket(256, config) + receiversim::mirrorPacket(0, QByteArray()) +
                        receiversim::mirrorPacket(257, frame);
    QByteArray camera = receiversim::mirrorPacket(513, "cam");
    camera[4] = 0x01; // 01 02 at offset 4 is 513
    camera[5] = 0x02;
    QVERIFY(s.sendMirror(stream, 0, 7)); // in pieces of 7 bytes
    QVERIFY(s.sendMirror(camera + receiversim::mirrorPacket(0xFFFF, "neg"), 1));
    QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), 4, 10000);
    QMutexLocker l(&m_svc.scope->rec.mutex);
    QVector<VideoPacket> first, second;
    for (const VideoPacket &p : m_svc.scope->rec.video)
        (p.type == 256 || p.type == 257 ? first : second).append(p);
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0].type, 256);
    QCOMPARE(first[0].payload, config);
    QCOMPARE(first[1].type, 257);
    QCOMPARE(first[1].payload, frame);
    QCOMPARE(second[0].type, 513);
    QCOMPARE(second[0].payload, QByteArray("cam"));
    QCOMPARE(second[1].type, -1); // handed over as signed 16 bit
    QCOMPARE(first[0].remote, QStringLiteral("127.0.0.1"));
    QCOMPARE(second[0].remote, QStringLiteral("127.0.0.1"));
}

void TestReceivingService::mirrorHostileLengths_data()
{
    QTest::addColumn<qint64>("length");
    QTest::newRow("0x7FFFFFFF") << qint64(0x7FFFFFFF);
    QTest::newRow("0xFFFFFFFF") << qint64(0xFFFFFFFF);
    QTest::newRow("2,097,025") << qint64(2097025);
}

void TestReceivingService::mirrorHostileLengths()
{
    QFETCH(qint64, length);
    PushingSender s;
    connectSender(s);
    QVERIFY(s.openMirror(0));
    QVERIFY(s.openMirror(1));
    s.sendMirror(receiversim::mirrorPacket(257, QByteArray(64, 'h'), length), 0);
    QVERIFY(s.mirrorClosedByPeer(0, 10000));
    // The other connection goes on; the largest packet that fits is delivered.
    const QByteArray biggest(2097024, 'b');
    QVERIFY(s.sendMirror(receiversim::mirrorPacket(257, biggest), 1));
    QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), 1, 20000);
    QMutexLocker l(&m_svc.scope->rec.mutex);
    QCOMPARE(m_svc.scope->rec.video[0].payload.size(), biggest.size());
}

void TestReceivingService::ninthMirrorConnectionWaits()
{
    // Four a host (the per-host limit): two hosts fill the eight slots.
    PushingSender s, t, u;
    connectSender(s);
    connectSender(t, QHostAddress(QStringLiteral("127.0.0.3")));
    connectSender(u, QHostAddress(QStringLiteral("127.0.0.4")));
    for (int i = 0; i < 4; ++i) {
        QVERIFY(s.openMirror(i));
        QVERIFY(t.openMirror(i));
    }
    QVERIFY(u.openMirror(0));
    QVERIFY(u.sendMirror(receiversim::mirrorPacket(257, "ninth"), 0));
    QTest::qWait(1500);
    QCOMPARE(m_svc.scope->rec.videoCount(), 0);
    s.closeMirror(0);
    QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), 1, 10000);
    QMutexLocker l(&m_svc.scope->rec.mutex);
    QCOMPARE(m_svc.scope->rec.video[0].payload, QByteArray("ninth"));
}

namespace {
// The descriptors of this process that are connected TCP sockets on the local
// port (the service's accepted connections, as it runs in this process).
QVector<int> acceptedSockets(quint16 localPort)
{
    QVector<int> fds;
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &entry : entries) {
        const int fd = entry.toInt();
        int type = 0;
        socklen_t len = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
            continue;
        sockaddr_in local{}, peer{};
        socklen_t llen = sizeof local, plen = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &llen) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != localPort)
            continue;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &plen) == 0)
            fds << fd;
    }
    return fds;
}
} // namespace

// Every accepted connection probes a quiet peer: 20 s, then every 5 s, 4 times.
void TestReceivingService::keepAliveOnAccepted_data()
{
    QTest::addColumn<bool>("mirror");
    QTest::newRow("RTSP") << false;
    QTest::newRow("mirror data") << true;
}

void TestReceivingService::keepAliveOnAccepted()
{
    QFETCH(bool, mirror);
    PushingSender s;
    connectSender(s);
    QCOMPARE(s.options(false).status, 200); // the RTSP connection is accepted by now
    QVERIFY(s.openMirror(0));
    QVERIFY(s.sendMirror(receiversim::mirrorPacket(257, "x")));
    QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), 1, 10000);
    const quint16 port = mirror ? raop_service_mirror_port(m_svc.service) : raop_service_rtsp_port(m_svc.service);
    const QVector<int> fds = acceptedSockets(port);
    QCOMPARE(fds.size(), 1);
    auto option = [&](int level, int name) {
        int value = -1;
        socklen_t len = sizeof value;
        return getsockopt(fds[0], level, name, &value, &len) == 0 ? value : -1;
    };
    QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), 20);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), 4);
}

// A receiver that starts its screen again in a new session at each preview
// reconnect, and leaves the old connections open, is never locked out: each
// new screen stream replaces the old session and data connection; its camera
// session and stream, which run beside them, stay.
void TestReceivingService::restartedScreenReplacesItsOld()
{
    PushingSender camera;
    connectSender(camera);
    QCOMPARE(camera.setupVideo().status, 200);
    QVERIFY(camera.openMirror(0));
    QVERIFY(camera.sendMirror(receiversim::mirrorPacket(512, "camera config")));
    QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), 1, 10000);
    // More restarts than either per-host limit (8 RTSP, 4 mirror-data connections).
    constexpr int kRestarts = 10;
    std::vector<std::unique_ptr<PushingSender>> screens;
    for (int i = 0; i < kRestarts; ++i) {
        screens.push_back(std::make_unique<PushingSender>());
        PushingSender &s = *screens.back();
        connectSender(s);
        QCOMPARE(s.setupVideo().status, 200);
        QVERIFY(s.openMirror(0));
        QVERIFY(s.sendMirror(receiversim::mirrorPacket(256, QByteArray::number(i))));
        QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), 2 + i, 10000);
        if (i > 0) {
            PushingSender &old = *screens[size_t(i - 1)];
            QVERIFY2(old.mirrorClosedByPeer(0, 5000), qPrintable(QString::number(i)));
            QVERIFY2(old.waitClosed(5000), qPrintable(QString::number(i)));
        }
    }
    // The newest screen session and the camera keep their connections and go on.
    QVERIFY(!screens.back()->waitClosed(10));
    QVERIFY(!screens.back()->mirrorClosedByPeer(0, 10));
    QVERIFY(!camera.waitClosed(10));
    QVERIFY(!camera.mirrorClosedByPeer(0, 10));
    QVERIFY(camera.sendMirror(receiversim::mirrorPacket(513, "camera frame")));
    QVERIFY(screens.back()->sendMirror(receiversim::mirrorPacket(257, "screen frame")));
    QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), 2 + kRestarts + 1, 10000);
    QCOMPARE(camera.options(false).status, 200);
}

// The mirror-data server's own lines (its start, a closed connection) are log lines
// at debug level; none is printed past the logger.
void TestReceivingService::mirrorServerSpeaksThroughTheLog()
{
    m_svc.stop();
    // Nothing of the test's own is printed while standard output is captured: the
    // checks come after.
    OutputCapture out(1);
    const bool started = m_svc.start(testConfig(m_key.privatePem, INADDR_LOOPBACK, 0, 0));
    bool sent = false, delivered = false;
    if (started) {
        PushingSender s;
        m_svc.aim(s, m_key, QHostAddress(), 10000);
        sent = s.openMirror() && s.sendMirror(receiversim::mirrorPacket(257, "frame"));
        delivered = sent && QTest::qWaitFor([&] { return m_svc.scope->rec.videoCount() == 1; }, 10000);
    }
    const bool closed = sent && QTest::qWaitFor(
                                    [&] { return m_svc.scope->rec.logged(QStringLiteral("Connection closed for err")); },
                                    10000);
    const QByteArray printed = out.finish();
    QVERIFY(started);
    QVERIFY(sent);
    QVERIFY(delivered);
    QVERIFY2(printed.isEmpty(), printed.constData());
    QVERIFY(closed);
    QCOMPARE(levelOfLine(m_svc.scope->rec, QStringLiteral("tcpserver task start(")), QStringLiteral("DEBUG"));
    QCOMPARE(levelOfLine(m_svc.scope->rec, QStringLiteral("Connection closed for err")), QStringLiteral("DEBUG"));
}

// With no connection waiting for its first data the mirror-data server sleeps until
// a connection or a stop comes, instead of waking at a 200 ms pace; it still serves.
// Every thread of the process gets its own copy of every thread_local of every
// module, the client's other threads too: the service's read buffers belong to the
// threads that read, not in thread-local storage.
void TestReceivingService::threadsCarryLittleThreadLocalStorage()
{
    size_t total = 0;
    QStringList modules;
    std::pair<size_t *, QStringList *> sums(&total, &modules);
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *sum = static_cast<std::pair<size_t *, QStringList *> *>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_TLS && info->dlpi_phdr[i].p_memsz > 0) {
                    *sum->first += info->dlpi_phdr[i].p_memsz;
                    sum->second->append(QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(info->dlpi_name)).arg(info->dlpi_phdr[i].p_memsz));
                }
            }
            return 0;
        },
        &sums);
    qInfo("thread-local storage of the modules: %s", qPrintable(modules.join(QStringLiteral(", "))));
    QVERIFY2(total < 16 * 1024, qPrintable(QStringLiteral("%1 bytes a thread").arg(total)));
}

void TestReceivingService::idleMirrorServerSleeps()
{
    QTRY_VERIFY(threadwakes::ofThread(QStringLiteral("tcpserver")) >= 0);
    const qint64 before = threadwakes::ofThread(QStringLiteral("tcpserver"));
    QTest::qWait(1500); // idle: nobody connects
    const qint64 wakes = threadwakes::ofThread(QStringLiteral("tcpserver")) - before;
    QVERIFY2(wakes <= 2, qPrintable(QStringLiteral("%1 wake-ups").arg(wakes))); // 200 ms: about 7
    const int videos = m_svc.scope->rec.videoCount();
    PushingSender s;
    m_svc.aim(s, m_key, QHostAddress(), 10000);
    QVERIFY(s.openMirror());
    QVERIFY(s.sendMirror(receiversim::mirrorPacket(257, "frame")));
    QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), videos + 1, 10000);
}

// A stop that comes while the server's thread is between its look at the stop
// request and its wait must still end it: the thread may not swallow the wake-up
// that tells it to stop and then wait for a connection that never comes. The
// thread's reads of its wake-up counter are slowed (see read() above) so that the
// stop lands in that gap every time.
void TestReceivingService::stopRightAfterStart()
{
    tcpserver *server = tcpserver_create(0, nullptr);
    std::atomic<int> cycle{0};
    std::atomic<bool> done{false};
    gSlowWakeReadsMs = 30;
    std::thread worker([&] {
        for (; cycle < 10; ++cycle) {
            if (tcpserver_start(server) != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the thread is in its first read
            tcpserver_stop(server);
        }
        done = true;
    });
    QElapsedTimer still;
    still.start();
    int last = -1;
    while (!done && still.elapsed() < 5000) {
        QThread::msleep(20);
        if (cycle != last) {
            last = cycle;
            still.restart();
        }
    }
    gSlowWakeReadsMs = 0;
    if (!done) {
        worker.detach(); // stuck in the stop: the server stays with it
        QFAIL(qPrintable(QStringLiteral("the stop in cycle %1 did not end in 5 s").arg(int(cycle) + 1)));
    }
    worker.join();
    QCOMPARE(int(cycle), 10);
    tcpserver_destroy(server);
}

void TestReceivingService::missingKeyFailsSoft()
{
    const QList<QByteArray> keys{QByteArray(), QByteArray("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n")};
    for (const QByteArray &key : keys) {
        RecorderScope scope;
        raop_service *svc = raop_service_create_with(&scope.rec, recordStop, testConfig(key, INADDR_LOOPBACK, 0, 0));
        raop_service_start(svc);
        QVERIFY(scope.rec.logged(QStringLiteral("VovIrad init faliled.")));
        QVERIFY(scope.rec.logged(QStringLiteral("VovIrad start failed.")));
        QVERIFY(!raop_service_rtsp_listening(svc));
        QVERIFY(raop_service_mirror_listening(svc));
        PushingSender s;
        s.setTarget(QHostAddress::LocalHost, 1, raop_service_mirror_port(svc));
        QVERIFY(s.openMirror());
        QVERIFY(s.sendMirror(receiversim::mirrorPacket(257, "still")));
        QTRY_COMPARE_WITH_TIMEOUT(scope.rec.videoCount(), 1, 10000);
        raop_service_destroy(svc);
    }
}

void TestReceivingService::busyPortThenRestart()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = holder.serverPort();
    RecorderScope scope;
    raop_service *svc =
        raop_service_create_with(&scope.rec, recordStop, testConfig(m_key.privatePem, INADDR_LOOPBACK, port, 0));
    raop_service_start(svc);
    QVERIFY(scope.rec.logged(QStringLiteral("VovIrad init success.")));
    QVERIFY(scope.rec.logged(QStringLiteral("VovIrad start failed.")));
    QVERIFY(!raop_service_rtsp_listening(svc));
    QVERIFY(raop_service_mirror_listening(svc));
    QCOMPARE(raop_service_restart(svc), 0); // still taken
    holder.close();
    QCOMPARE(raop_service_restart(svc), 1);
    QVERIFY(scope.rec.logged(QStringLiteral("VovIrad start success.")));
    PushingSender s;
    s.setTarget(QHostAddress::LocalHost, port, raop_service_mirror_port(svc));
    QVERIFY(s.openRtsp());
    QCOMPARE(s.options(false).status, 200);
    raop_service_destroy(svc);
}

void TestReceivingService::keyFileSettings()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(m_key.privatePem);
    file.flush();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(readReceiverKeyPem(file.fileName()), m_key.privatePem);
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(readReceiverKeyPem(file.fileName()).isEmpty());
    QVERIFY(readReceiverKeyPem(QStringLiteral("/nonexistent/key.pem")).isEmpty());
    QVERIFY(readReceiverKeyPem(QString()).isEmpty());

    unsigned char hw[6];
    QVERIFY(parseHardwareAddress(QStringLiteral("02:50:43:0a:0B:ff"), hw));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(hw), 6), QByteArray::fromHex("0250430a0bff"));
    QVERIFY(parseHardwareAddress(QStringLiteral("02-50-43-0a-0b-ff"), hw));
    QVERIFY(!parseHardwareAddress(QStringLiteral("02:50:43:0a:0b"), hw));
    QVERIFY(!parseHardwareAddress(QStringLiteral("02:50:43:0a:0b:fff"), hw));
    QVERIFY(!parseHardwareAddress(QStringLiteral("zz:50:43:0a:0b:ff"), hw));
}

// An account that has not set up the receiving service hears of it once, as
// information naming the settings and their file, however often the settings are read.
void TestReceivingService::notSetUpSaidOnce()
{
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(receivingSettingsPath());
    for (int i = 0; i < 3; ++i) {
        const raop_service_config config = readReceivingServiceConfig();
        QVERIFY(config.key_pem.empty());
    }
    QStringList said;
    {
        QMutexLocker l(&m_svc.scope->rec.mutex);
        for (const QString &line : m_svc.scope->rec.log)
            if (line.contains(QLatin1String("receiving service:")))
                said << line;
    }
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].startsWith(QLatin1String("INFO ")), qPrintable(said[0]));
    for (const QString &named : {QStringLiteral("receiver/rsaKeyFile"), QStringLiteral("receiver/hardwareAddress"),
                                 QDir::toNativeSeparators(receivingSettingsPath())})
        QVERIFY2(said[0].contains(named), qPrintable(said[0]));
}

// A key without a hardware address is a setting half made: that stays a warning.
void TestReceivingService::hardwareAddressMissingWarned()
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryFile key;
    QVERIFY(key.open());
    key.write(m_key.privatePem);
    key.flush();
    QVERIFY(key.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QDir().mkpath(QFileInfo(receivingSettingsPath()).path());
    {
        QSettings settings(receivingSettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("receiver/rsaKeyFile"), key.fileName());
    }
    const raop_service_config config = readReceivingServiceConfig();
    QFile::remove(receivingSettingsPath());
    QCOMPARE(QByteArray::fromStdString(config.key_pem), m_key.privatePem);
    QCOMPARE(levelOfLine(m_svc.scope->rec, QStringLiteral("receiver/hardwareAddress missing or malformed")),
             QStringLiteral("WARN"));
}

QTEST_GUILESS_MAIN(TestReceivingService)
#include "tst_receivingservice.moc"
