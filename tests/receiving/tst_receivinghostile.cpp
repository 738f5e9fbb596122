// The receiving service against a second host on the LAN that was never
// allowed: each attack fails, and the allowed receiver (127.0.0.1) is still
// answered in time while it runs.

#include "receiver_sim/plistvariant.h"
#include "receiving/service/rtsp_parser.h"
#include "receiver_sim/pushingsender.h"
#include "servicefixture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using receiversim::PushingSender;
using receiversim::PushReply;

namespace {
enum Attack {
    Teardown119,
    NeverReading,
    SetupScreen,
    SetupAudio,
    Announce,
    ForgedRtpSource,
    IdleRtspHolder,
    RtspPerAddress,
    MirrorNotAllowed,
    IdleMirrorHolder,
    RevokedPeer,
    OversizedBodies,
    BodyBudget,
    CoverArtNeverStarted,
    ChallengeFlood,
    LongUrl,
};

// The rows, in order. A row that checks one of the service's time limits (or
// the budget) sets it short for itself; every other row keeps the service's
// own, so a loaded machine never meets a limit the row is not about (a 4 MiB
// body under the sanitizers once took longer than a 4 s idle limit).
struct Row {
    Attack attack;
    const char *name;
};
const Row kRows[] = {
    {Teardown119, "TEARDOWN 119 from a host not allowed"},
    {NeverReading, "a host that never reads its replies"},
    {SetupScreen, "SETUP 110 from a host not allowed"},
    {SetupAudio, "SETUP 96 from a host not allowed"},
    {Announce, "ANNOUNCE from a host not allowed"},
    {ForgedRtpSource, "RTP from a forged source"},
    {IdleRtspHolder, "an idle RTSP slot holder"},
    {RtspPerAddress, "RTSP connections over the per-host limit"},
    {MirrorNotAllowed, "mirror data from a host not allowed"},
    {IdleMirrorHolder, "a mirror-data connection that never sends"},
    {RevokedPeer, "a revoked host's connections"},
    {OversizedBodies, "bodies over their cap"},
    {BodyBudget, "bodies over the budget in flight"},
    {CoverArtNeverStarted, "cover art of a session that never starts"},
    {ChallengeFlood, "a flood of challenges"},
    {LongUrl, "a request with a URL of 3,000 bytes"},
};

// The attack of the hostilePeer row being run, -1 outside them.
int currentAttack()
{
    if (qstrcmp(QTest::currentTestFunction(), "hostilePeer") != 0)
        return -1;
    for (const Row &row : kRows)
        if (!qstrcmp(QTest::currentDataTag(), row.name))
            return row.attack;
    return -1;
}

// A plain socket from a chosen loopback address, closed with the scope.
struct RawClient {
    int fd = -1;
    RawClient(const QHostAddress &source, quint16 port, int receiveBuffer = 0)
        : fd(receiversim::connectTcp(QHostAddress(QHostAddress::LocalHost), port, source, 5000, receiveBuffer))
    {
    }
    ~RawClient() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // Sends the request again and again (each one whole), never reading,
    // until the PC stops taking them for 300 ms (bounded at 4 s); returns the
    // bytes taken.
    qint64 pipelineUntilStuck(const QByteArray &request)
    {
        QElapsedTimer t;
        t.start();
        qint64 taken = 0, stuckSince = -1;
        while (t.elapsed() < 4000) {
            const int at = int(taken % request.size());
            const ssize_t n = ::send(fd, request.constData() + at, size_t(request.size() - at), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                taken += n;
                stuckSince = -1;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            if (stuckSince < 0)
                stuckSince = t.elapsed();
            else if (t.elapsed() - stuckSince > 300)
                break;
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 50);
        }
        return taken;
    }
    // What arrives within the time (up to 4 KiB).
    QByteArray read(int timeoutMs)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs && got.size() < 4096) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, int(n));
        }
        return got;
    }
    // The PC closed (or reset) the connection within the time.
    bool closedByPeer(int timeoutMs) { return receiversim::waitPeerClosed(fd, timeoutMs); }
};

bool gRevoked = false;
int allowUnlessRevoked(void *client, const char *remote)
{
    return !gRevoked && allowFirstLoopbackOnly(client, remote);
}

const QHostAddress kHostile(QStringLiteral("127.0.0.2"));
} // namespace

class TestReceivingHostile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostilePeer_data();
    void hostilePeer();
    void slowReaderGetsEveryReplyInOrder();

private:
    void aim(PushingSender &s, const QHostAddress &source);
    // The allowed receiver's exchange: OPTIONS answered within a second, then
    // a screen SETUP that names the mirror port.
    void allowedExchange(PushingSender &good);
    TestKey m_key{2048};
    LoopbackService m_svc;
};

void TestReceivingHostile::initTestCase() { QVERIFY(m_key.pkey); }

void TestReceivingHostile::init()
{
    raop_service_config c = testConfig(m_key.privatePem, INADDR_LOOPBACK, 0, 0);
    gRevoked = false;
    c.peer_allowed = allowUnlessRevoked;
    switch (currentAttack()) {
    case IdleRtspHolder:
        c.rtsp_idle_ms = 4000;
        break;
    case NeverReading:
        c.rtsp_drain_ms = 2000;
        break;
    case IdleMirrorHolder:
        c.mirror_first_data_ms = 1500;
        break;
    case BodyBudget:
        c.body_budget = 6u * 1024 * 1024;
        break;
    case CoverArtNeverStarted:
        c.coverart_hold_ms = 1000;
        break;
    default:
        break;
    }
    c.route_core_log = true; // the connection server's own lines too
    QVERIFY(m_svc.start(c));
}

void TestReceivingHostile::cleanup() { m_svc.stop(); }

void TestReceivingHostile::aim(PushingSender &s, const QHostAddress &source) { m_svc.aim(s, m_key, source, 5000); }

void TestReceivingHostile::allowedExchange(PushingSender &good)
{
    QElapsedTimer t;
    t.start();
    QVERIFY(good.sendRaw(good.buildRequest("OPTIONS", "*", {})));
    const PushReply r = good.readReply(1000);
    QVERIFY2(r.ok, "the allowed receiver's OPTIONS went unanswered for a second");
    QCOMPARE(r.status, 200);
    QVERIFY(t.elapsed() < 1000);
    quint16 port = 0;
    QCOMPARE(good.setupVideo(&port).status, 200);
    QCOMPARE(port, raop_service_mirror_port(m_svc.service));
}

void TestReceivingHostile::hostilePeer_data()
{
    QTest::addColumn<int>("attack");
    for (const Row &row : kRows)
        QTest::newRow(row.name) << int(row.attack);
}

void TestReceivingHostile::hostilePeer()
{
    QFETCH(int, attack);
    PushingSender good;
    aim(good, QHostAddress(QHostAddress::LocalHost));
    QVERIFY(good.openRtsp());
    // Its screen session keeps its connection however long the row takes.
    QCOMPARE(good.setupVideo().status, 200);
    PushingSender bad;
    aim(bad, kHostile);
    QVERIFY(bad.openRtsp());

    switch (Attack(attack)) {
    case Teardown119: {
        for (int i = 0; i < 3; ++i) {
            QVERIFY(bad.openRtsp());
            QVERIFY(bad.teardown(119).ok);
            QVERIFY(bad.waitClosed(5000));
        }
        allowedExchange(good);
        QCOMPARE(m_svc.scope->rec.stopCount(), 0);
        QVERIFY(m_svc.scope->rec.logged(QStringLiteral("TEARDOWN refused from a host not allowed: 127.0.0.2")));
        // The allowed receiver's own stop still acts.
        QVERIFY(good.teardown(119).ok);
        QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.stopCount(), 1, 5000);
        QCOMPARE(m_svc.scope->rec.stops.first(), QStringLiteral("127.0.0.1+ctx"));
        return;
    }
    case NeverReading: {
        RawClient raw(kHostile, raop_service_rtsp_port(m_svc.service), 1024);
        QVERIFY(raw.fd >= 0);
        QVERIFY(raw.pipelineUntilStuck("GET_PARAMETER rtsp://pc/x RTSP/1.0\r\nCSeq: 1\r\n\r\n") > 0);
        allowedExchange(good);
        // Its replies were never read: the connection closes after the drain time.
        QTRY_VERIFY_WITH_TIMEOUT(m_svc.scope->rec.logged(QStringLiteral("its replies were not read")), 10000);
        allowedExchange(good);
        return;
    }
    case SetupScreen:
    case SetupAudio:
    case Announce: {
        const char *name = attack == Announce ? "ANNOUNCE" : "SETUP";
        PushReply r = attack == SetupScreen ? bad.setupVideo()
                      : attack == SetupAudio ? bad.setupAudio(4096)
                                             : bad.announce();
        QVERIFY(r.ok);
        QCOMPARE(r.status, 403);
        QVERIFY(!r.hasHeader("Session"));
        QVERIFY(r.body.isEmpty());
        QVERIFY(m_svc.scope->rec.logged(QStringLiteral("%1 refused from a host not allowed: 127.0.0.2").arg(QLatin1String(name))));
        allowedExchange(good);
        QCOMPARE(good.announce().status, 200);
        QCOMPARE(good.setupAudio(4096).status, 200);
        return;
    }
    case ForgedRtpSource: {
        QCOMPARE(good.announce().status, 200);
        quint16 data = 0, control = 0;
        QCOMPARE(good.setupAudio(4096, &data, &control).status, 200);
        QCOMPARE(good.record().status, 200);
        // The hostile host knows the ports and sends first, with other numbers.
        PushingSender forger;
        aim(forger, kHostile);
        QVERIFY(forger.sendRtpScript({100, 101, 102}, 2, data));
        // A resent packet on the control port (type 0x56) would be queued too.
        QVERIFY(forger.sendRtp(QByteArray("\x80\xd6\x00\x01", 4) +
                                   receiversim::rtpPacket(103, 0, receiversim::pcmPayload(103)),
                               control));
        QVERIFY(good.sendRtpScript({1, 2, 3, 4}));
        QTRY_VERIFY_WITH_TIMEOUT(m_svc.scope->rec.audioCount() >= 3, 5000);
        QVERIFY(good.sendRtpScript({5, 6}));
        QTRY_VERIFY_WITH_TIMEOUT(m_svc.scope->rec.audioCount() >= 5, 5000);
        {
            QMutexLocker l(&m_svc.scope->rec.mutex);
            for (int seq : m_svc.scope->rec.audioSequences)
                QVERIFY2(seq < 100, qPrintable(QStringLiteral("forged packet %1 delivered").arg(seq)));
            // Handed on with the RTSP peer's address, never a datagram's source.
            for (const QString &remote : m_svc.scope->rec.audioRemotes)
                QCOMPARE(remote, QStringLiteral("127.0.0.1"));
        }
        QVERIFY(m_svc.scope->rec.logged(QStringLiteral("datagram refused from 127.0.0.2")));
        allowedExchange(good);
        return;
    }
    case IdleRtspHolder: {
        RawClient idle(kHostile, raop_service_rtsp_port(m_svc.service));
        QVERIFY(idle.fd >= 0);
        allowedExchange(good);
        QVERIFY(idle.closedByPeer(8000));
        QVERIFY(m_svc.scope->rec.logged(QStringLiteral("no request for 4000 ms")));
        // The allowed receiver's screen session keeps its silent connection.
        QTest::qWait(4500);
        allowedExchange(good);
        return;
    }
    case RtspPerAddress: {
        bad.closeRtsp();
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 8; ++i) {
            held.push_back(std::make_unique<RawClient>(kHostile, raop_service_rtsp_port(m_svc.service)));
            QVERIFY(held.back()->fd >= 0);
        }
        RawClient ninth(kHostile, raop_service_rtsp_port(m_svc.service));
        QVERIFY(ninth.closedByPeer(2000));
        QVERIFY(m_svc.scope->rec.logged(QStringLiteral("RTSP connection refused: 127.0.0.2 already holds 8 connections")));
        for (const auto &h : held)
            QVERIFY(!h->closedByPeer(10));
        allowedExchange(good);
        return;
    }
    case MirrorNotAllowed: {
        RawClient mirror(kHostile, raop_service_mirror_port(m_svc.service));
        QVERIFY(mirror.fd >= 0);
        QVERIFY(mirror.closedByPeer(2000));
        QVERIFY(m_svc.scope->rec.logged(QStringLiteral("mirror-data connection refused from a host not allowed: 127.0.0.2")));
        allowedExchange(good);
        for (int i = 0; i < 4; ++i)
            QVERIFY(good.openMirror(i));
        RawClient fifth(QHostAddress(QHostAddress::LocalHost), raop_service_mirror_port(m_svc.service));
        QVERIFY(fifth.closedByPeer(2000)); // four per host
        // Each starts the screen stream anew (and so replaces the one before).
        for (int i = 0; i < 4; ++i) {
            QVERIFY(good.sendMirror(receiversim::mirrorPacket(257, QByteArray::number(i)), i));
            QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), i + 1, 5000);
        }
        return;
    }
    case IdleMirrorHolder: {
        allowedExchange(good);
        QVERIFY(good.openMirror(0)); // never sends
        QVERIFY(good.openMirror(1)); // one packet, then a still screen
        QVERIFY(good.openMirror(2)); // only a header of length 0
        QVERIFY(good.sendMirror(receiversim::mirrorPacket(257, "one"), 1));
        QVERIFY(good.sendMirror(receiversim::mirrorPacket(257, QByteArray()), 2));
        QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), 1, 5000);
        QVERIFY(good.mirrorClosedByPeer(0, 6000)); // nothing within 1.5 s
        QVERIFY(m_svc.scope->rec.logged(
            QStringLiteral("mirror-data connection of 127.0.0.1 closed: no data within 1500 ms")));
        // The quiet ones stay: twice the first-data limit, and more, with nothing.
        QVERIFY(!good.mirrorClosedByPeer(1, 3500));
        QVERIFY(!good.mirrorClosedByPeer(2, 10));
        QVERIFY(good.sendMirror(receiversim::mirrorPacket(257, "again"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), 2, 5000);
        return;
    }
    case RevokedPeer: {
        allowedExchange(good);
        QVERIFY(good.openMirror(0));
        QVERIFY(good.sendMirror(receiversim::mirrorPacket(257, "one"), 0));
        QTRY_COMPARE_WITH_TIMEOUT(m_svc.scope->rec.videoCount(), 1, 5000);
        gRevoked = true;
        raop_service_drop_peer(m_svc.service, "127.0.0.1");
        QVERIFY(good.waitClosed(3000));
        QVERIFY(good.mirrorClosedByPeer(0, 3000));
        PushingSender later;
        aim(later, QHostAddress(QHostAddress::LocalHost));
        QVERIFY(later.openRtsp());
        QCOMPARE(later.setupVideo().status, 403);
        QVERIFY(later.openMirror(0));
        QVERIFY(later.mirrorClosedByPeer(0, 3000));
        return;
    }
    case OversizedBodies: {
        struct Case {
            QByteArray method, url, type;
            int cap;
        };
        const QVector<Case> cases = {
            {"SETUP", "rtsp://pc/x", "application/x-apple-binary-plist", 64 * 1024},
            {"TEARDOWN", "rtsp://pc/x", "application/x-apple-binary-plist", 64 * 1024},
            {"POST", "/auth-setup", "application/octet-stream", 4 * 1024},
            {"SET_PARAMETER", "rtsp://pc/x", "image/jpeg", 4 * 1024 * 1024},
            {"SET_PARAMETER", "rtsp://pc/x", "text/parameters", 64 * 1024},
        };
        for (const Case &k : cases) {
            for (int extra : {0, 1}) {
                PushingSender s;
                aim(s, kHostile);
                // The reply may take as long as the service lets a request come in whole
                // (a 4 MiB body under the sanitizers on a loaded machine took seconds).
                s.setTimeoutMs(raop_service_config().rtsp_idle_ms);
                QVERIFY(s.openRtsp());
                const PushReply r = s.request(k.method, k.url, {{"Content-Type", k.type}}, QByteArray(k.cap + extra, 'b'));
                QVERIFY2(r.ok || extra, qPrintable(QStringLiteral("%1 %2 of %3 bytes").arg(QLatin1String(k.method), QLatin1String(k.type)).arg(k.cap + extra)));
                if (extra && k.cap > RTSP_HTTP_MAX_BODY_SIZE - 1) {
                    // Past what the parser takes at all: refused with the connection.
                    QVERIFY(!r.ok || r.status == 413);
                    QVERIFY(s.waitClosed(3000));
                } else if (extra) {
                    QCOMPARE(r.status, 413);
                    QVERIFY(s.waitClosed(3000));
                } else {
                    QVERIFY(r.status != 413); // a host not allowed may still get 403
                    if (k.url == "/auth-setup")
                        QCOMPARE(r.body.size(), k.cap);
                }
            }
        }
        QVERIFY(m_svc.scope->rec.logged(QStringLiteral("body of 65537 bytes over its cap of 65536 refused from 127.0.0.2")));
        QVERIFY(m_svc.scope->rec.logged(QStringLiteral("body of 4097 bytes over its cap of 4096 refused from 127.0.0.2")));
        allowedExchange(good);
        return;
    }
    case BodyBudget: {
        // Each holds most of a picture in flight; together they pass the budget.
        std::vector<std::unique_ptr<RawClient>> senders;
        const QByteArray head = "SET_PARAMETER rtsp://pc/x RTSP/1.0\r\nCSeq: 1\r\nContent-Type: image/jpeg\r\n"
                                "Content-Length: 4000000\r\n\r\n";
        for (int i = 0; i < 4; ++i) {
            senders.push_back(std::make_unique<RawClient>(kHostile, raop_service_rtsp_port(m_svc.service)));
            QVERIFY(senders.back()->fd >= 0);
            QByteArray bytes = head + QByteArray(1900 * 1000, 'p');
            qint64 sent = 0;
            QElapsedTimer t;
            t.start();
            while (sent < bytes.size() && t.elapsed() < 5000) {
                const ssize_t n = ::send(senders.back()->fd, bytes.constData() + sent, size_t(bytes.size() - sent),
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0)
                    sent += n;
                else
                    QTest::qWait(5);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_svc.scope->rec.logged(QStringLiteral("over the budget for bodies in flight")), 5000);
        int refused = 0;
        for (const auto &s : senders)
            refused += s->read(500).startsWith("RTSP/1.0 503 ") ? 1 : 0;
        QVERIFY(refused >= 1);
        allowedExchange(good);
        QCOMPARE(good.setParameter("image/jpeg", QByteArray(100000, 'j')).status, 200);
        return;
    }
    case CoverArtNeverStarted: {
        QCOMPARE(good.announce().status, 200);
        // After ANNOUNCE and before SETUP 96 it is taken (and answered).
        QCOMPARE(good.setParameter("image/jpeg", QByteArray(300000, 'j')).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(m_svc.scope->rec.logged(QStringLiteral("cover art of 300000 bytes dropped")), 5000);
        allowedExchange(good);
        return;
    }
    case ChallengeFlood: {
        const QByteArray challenge = QByteArray(16, 'c').toBase64();
        int refused = 0, answered = 0;
        for (int i = 0; i < 30; ++i) {
            const PushReply r = bad.request("OPTIONS", "*", {{"Apple-Challenge", challenge}});
            QVERIFY(r.ok);
            if (r.status == 503)
                ++refused;
            else if (r.status == 200 && !r.header("Apple-Response").isEmpty())
                ++answered;
        }
        QVERIFY2(answered <= 15, qPrintable(QString::number(answered)));
        QVERIFY(refused >= 15);
        QVERIFY(m_svc.scope->rec.logged(QStringLiteral("private-key work refused for 127.0.0.2")));
        bool valid = false;
        QElapsedTimer t;
        t.start();
        const PushReply r = good.options(true, &valid);
        QVERIFY(r.ok);
        QVERIFY(valid);
        QVERIFY(t.elapsed() < 1000);
        allowedExchange(good);
        return;
    }
    case LongUrl: {
        // The core's line about the request carries its URL: the log gets its start.
        const QByteArray url = "rtsp://pc/" + QByteArray(3000, 'u');
        QVERIFY(good.request("GET_PARAMETER", url, {}).ok);
        QTRY_VERIFY_WITH_TIMEOUT(m_svc.scope->rec.logged(QStringLiteral("Handled request GET_PARAMETER with URL rtsp://pc/uuu")),
                                 5000);
        QMutexLocker lock(&m_svc.scope->rec.mutex);
        for (const QString &line : m_svc.scope->rec.log)
            QVERIFY2(line.size() <= 1024, qPrintable(line.left(200)));
        return;
    }
    }
    QFAIL("unknown attack");
}

// A receiver that pipelines many requests and reads its replies slowly fills
// the output queue again and again: reading pauses and resumes, and every
// reply still comes, in order, on the same connection.
void TestReceivingHostile::slowReaderGetsEveryReplyInOrder()
{
    RawClient peer(QHostAddress(QHostAddress::LocalHost), raop_service_rtsp_port(m_svc.service), 4096);
    QVERIFY(peer.fd >= 0);
    // Each reply echoes its 4000-byte body: 12 MB, far more than the socket
    // buffers hold (the PC's send buffer grows to 4 MiB at most).
    constexpr int kRequests = 3000;
    const QByteArray body(4000, 'a');
    QByteArray out;
    for (int i = 1; i <= kRequests; ++i)
        out += "POST /auth-setup RTSP/1.0\r\nCSeq: " + QByteArray::number(i) +
               "\r\nContent-Type: application/octet-stream\r\nContent-Length: 4000\r\n\r\n" + body;
    QByteArray in;
    qint64 sent = 0;
    int next = 1, at = 0;
    // The row ends when every reply came, or when nothing has come for 10 s (the
    // service stalled). The reading pace is the test's own and slows with the
    // machine; only the service's progress is bounded. The whole row is bounded too.
    QElapsedTimer t, sinceProgress;
    t.start();
    sinceProgress.start();
    while (next <= kRequests && sinceProgress.elapsed() < 10000 && t.elapsed() < 120000) {
        if (sent < out.size()) {
            const ssize_t n = ::send(peer.fd, out.constData() + sent, size_t(out.size() - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
        }
        // 8 KiB a millisecond at most, so the PC's queue for this connection fills.
        char buf[8192];
        QThread::usleep(1000);
        pollfd p{peer.fd, POLLIN, 0};
        if (poll(&p, 1, 2) == 1) {
            const ssize_t n = ::recv(peer.fd, buf, sizeof buf, MSG_DONTWAIT);
            QVERIFY2(n != 0, qPrintable(QStringLiteral("closed after %1 replies").arg(next - 1)));
            if (n > 0) {
                in.append(buf, int(n));
                sinceProgress.restart();
            }
        }
        for (;;) {
            const int cseq = in.indexOf("CSeq: ", at);
            const int eol = cseq < 0 ? -1 : in.indexOf("\r\n", cseq);
            if (eol < 0)
                break;
            QCOMPARE(in.mid(cseq + 6, eol - cseq - 6).toInt(), next);
            ++next;
            at = eol;
        }
    }
    QCOMPARE(next - 1, kRequests);
    QVERIFY(!m_svc.scope->rec.logged(QStringLiteral("Error in parsing")));
}

QTEST_GUILESS_MAIN(TestReceivingHostile)
#include "tst_receivinghostile.moc"
