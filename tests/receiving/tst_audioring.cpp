// The jitter ring as a table of arrivals, and an audio session over loopback UDP.

#include "receiving/service/raop_audio_buffer.h"
#include "receiving/service/raop_rtp.h"
#include "receiver_sim/pushingsender.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Arrival: a sequence number, or a flush request written as -(1000000 + n) / -1.
constexpr int kFlushAll = -1;
// The offset keeps a flush request apart from packet numbers and from kFlushAll: flushTo(500) is
// -1000500, and run() gets 500 back as 1000500 - 1000000. flushTo(0) is -1000000, still inside the
// range run() tests for.
int flushTo(int n) { return -(1000000 + n); }

// The sequence number goes into the payload as well as the RTP header, so what comes out of the
// ring shows which packet it was.
QByteArray packetFor(int seq) { return receiversim::rtpPacket(quint16(seq), 0, receiversim::pcmPayload(quint16(seq), 64)); }

// Runs arrivals through the ring as the session thread does (no resend) and
// returns the delivered sequence numbers.
QVector<int> run(const QVector<int> &arrivals)
{
    raop_audio_buffer *ring = raop_audio_buffer_init(4);
    QVector<int> delivered;
    for (int a : arrivals) {
        if (a == kFlushAll) {
            raop_audio_buffer_flush(ring, -1);
            continue;
        }
        if (a <= -1000000) {
            raop_audio_buffer_flush(ring, -a - 1000000);
            continue;
        }
        const QByteArray p = packetFor(a);
        // The result is not looked at: a refused or late packet shows up only as a number missing
        // from the delivered list, and the ring is drained after it all the same.
        raop_audio_buffer_queue(ring, reinterpret_cast<const unsigned char *>(p.constData()), quint16(p.size()), 1);
        int len = 0;
        const void *data;
        // Drains until null, because one arrival can release several packets: with 1, 3, 4 nothing
        // comes out after 3, then both 3 and 4 after 4. The last argument, 1, lets the ring pass a
        // gap; resendsCountTheGap() passes 0 to make it wait.
        while ((data = raop_audio_buffer_dequeue(ring, &len, 1)) != nullptr) {
            const uchar *d = static_cast<const uchar *>(data);
            // Low byte first: the bytes f4 01 give 244 + 256 = 500.
            delivered.append(quint16(d[0] | (d[1] << 8)));
        }
    }
    raop_audio_buffer_destroy(ring);
    return delivered;
}

// What the session's callbacks saw. They write on the session's side while the test polls, so both
// take the mutex; the tests read without it only after raop_rtp_free() has returned.
struct Recorder {
    QMutex mutex;
    QVector<int> sequences;
    QVector<int> types;
    QStringList remotes;
    QVector<float> volumes;
    int inits = 0, destroys = 0, flushes = 0, metadata = 0, coverart = 0;
    int foreignSessions = 0; // packets handed on with another session than audio_init returned
};
// The callbacks use this without a null check, so it has to be set before the session is opened
// and may be cleared only after raop_rtp_free().
Recorder *gRec = nullptr;

// The value returned is a marker and is not dereferenced here; recProcess() compares against it to
// see that the session passes back what audio_init gave it.
void *recInit(void *, int bits, int channels, int rate)
{
    QMutexLocker l(&gRec->mutex);
    ++gRec->inits;
    Q_UNUSED(bits) Q_UNUSED(channels) Q_UNUSED(rate)
    return reinterpret_cast<void *>(0x5e55);
}
void recProcess(void *, void *session, const char *remote, const void *data, int len, int type)
{
    QMutexLocker l(&gRec->mutex);
    // On the session's thread: counted here, checked by the test's own thread.
    if (session != reinterpret_cast<void *>(0x5e55))
        ++gRec->foreignSessions;
    const uchar *d = static_cast<const uchar *>(data);
    // A block too short to hold a number is recorded as -1, which no 16-bit sequence number can
    // equal, so it fails the comparison instead of being read past its end.
    gRec->sequences.append(len >= 2 ? quint16(d[0] | (d[1] << 8)) : -1);
    gRec->types.append(type);
    gRec->remotes.append(QString::fromLatin1(remote));
}
void recDestroy(void *, void *) { QMutexLocker l(&gRec->mutex); ++gRec->destroys; }
void recFlush(void *, void *) { QMutexLocker l(&gRec->mutex); ++gRec->flushes; }
void recVolume(void *, void *, float v) { QMutexLocker l(&gRec->mutex); gRec->volumes.append(v); }
// Only the calls are counted. A pending request that was replaced therefore shows as one call, not
// two.
void recMetadata(void *, void *, const void *, int) { QMutexLocker l(&gRec->mutex); ++gRec->metadata; }
void recCoverart(void *, void *, const void *, int) { QMutexLocker l(&gRec->mutex); ++gRec->coverart; }

raop_callback_table recordingTable()
{
    // Value-initialised, so a callback not assigned below is null and not a stray pointer.
    raop_callback_table t{};
    t.audio_init = recInit;
    t.audio_process = recProcess;
    t.audio_destroy = recDestroy;
    t.audio_flush = recFlush;
    t.audio_set_volume = recVolume;
    t.audio_set_metadata = recMetadata;
    t.audio_set_coverart = recCoverart;
    return t;
}

} // namespace

// Four of the tests drive the ring directly on the test's own thread, where each outcome depends
// only on the order of calls. The other three open a whole session on loopback, whose callbacks
// fill a Recorder, and so have to wait for results with a time limit.
class TestAudioRing : public QObject {
    Q_OBJECT
private slots:
    void arrivals_data();
    void arrivals();
    void refusesOversizedPayload();
    void resendsCountTheGap();
    void aacDeliversEmptyPackets();
    void sessionOverUdp();
    void volumeClampAndParkedRequests();
    void timingDatagramDoesNotDelayData();
};

void TestAudioRing::arrivals_data()
{
    // Qt Test runs this before arrivals(), once, and QFETCH there finds the columns by these names
    // and this type.
    QTest::addColumn<QVector<int>>("arrivals");
    QTest::addColumn<QVector<int>>("delivered");
    QTest::newRow("in order") << QVector<int>{1, 2, 3} << QVector<int>{1, 2, 3};
    // 11 loses its place when the drain after 12 comes back empty: it arrives before 12 is handed
    // out and is still not delivered.
    QTest::newRow("10 12 11: 11 lost, 12 on 11's arrival") << QVector<int>{10, 12, 11} << QVector<int>{10, 12};
    QTest::newRow("10 12 11 13") << QVector<int>{10, 12, 11, 13} << QVector<int>{10, 12, 13};
    QTest::newRow("duplicate") << QVector<int>{5, 6, 6, 7} << QVector<int>{5, 6, 7};
    QTest::newRow("old duplicate") << QVector<int>{5, 6, 7, 5} << QVector<int>{5, 6, 7};
    QTest::newRow("gap of one: 3 waits for 4") << QVector<int>{1, 3, 4} << QVector<int>{1, 3, 4};
    // The drain after 3 stops at the missing 2, and no later arrival starts another one, so 3
    // stays in the ring.
    QTest::newRow("gap at the end stays") << QVector<int>{1, 3} << QVector<int>{1};
    QTest::newRow("jump of 40 restarts") << QVector<int>{100, 101, 141, 142} << QVector<int>{100, 101, 141, 142};
    // 140 makes the ring start over there, which leaves 101 behind the new position; it is dropped
    // like any late packet.
    QTest::newRow("jump of 40 drops the old") << QVector<int>{100, 140, 101, 141} << QVector<int>{100, 140, 141};
    QTest::newRow("wrap at 65535") << QVector<int>{65534, 65535, 0, 1} << QVector<int>{65534, 65535, 0, 1};
    // The same case as 10 12 11 13 across the wrap: 65535 is the late one, and 0 has to count as
    // newer than 65534.
    QTest::newRow("wrap with reorder") << QVector<int>{65534, 0, 65535, 1} << QVector<int>{65534, 0, 1};
    // 492 and 499 lie before the flush point and are dropped; 500 itself is the first one
    // delivered again.
    QTest::newRow("flush to 500") << QVector<int>{490, 491, flushTo(500), 492, 499, 500, 501}
                                  << QVector<int>{490, 491, 500, 501};
    // Without a position to compare with, 3 is a new start, although it is lower than the 11
    // delivered before.
    QTest::newRow("flush all restarts anywhere") << QVector<int>{10, 11, kFlushAll, 3, 4} << QVector<int>{10, 11, 3, 4};
}

void TestAudioRing::arrivals()
{
    QFETCH(QVector<int>, arrivals);
    QFETCH(QVector<int>, delivered);
    QCOMPARE(run(arrivals), delivered);
}

void TestAudioRing::refusesOversizedPayload()
{
    raop_audio_buffer *ring = raop_audio_buffer_init(4);
    // The limit is on the payload, without the header: 2048 bytes are taken, 2049 refused.
    const QByteArray ok = receiversim::rtpPacket(1, 0, QByteArray(2048, 'a'));
    const QByteArray big = receiversim::rtpPacket(2, 0, QByteArray(2049, 'a'));
    // One byte short of the 12-byte fixed RTP header.
    const QByteArray tiny(11, '\x80');
    QCOMPARE(raop_audio_buffer_queue(ring, reinterpret_cast<const uchar *>(ok.constData()), quint16(ok.size()), 1), 1);
    QCOMPARE(raop_audio_buffer_queue(ring, reinterpret_cast<const uchar *>(big.constData()), quint16(big.size()), 1), -1);
    QCOMPARE(raop_audio_buffer_queue(ring, reinterpret_cast<const uchar *>(tiny.constData()), quint16(tiny.size()), 1),
             -1);
    int len = 0;
    QVERIFY(raop_audio_buffer_dequeue(ring, &len, 1));
    QCOMPARE(len, 2048);
    // Null here shows that the refused packets left nothing behind in the ring.
    QVERIFY(!raop_audio_buffer_dequeue(ring, &len, 1));
    raop_audio_buffer_destroy(ring);
}

namespace {
// -1 means not called yet; an unsigned short from onResend() cannot produce it.
int gResendFirst = -1, gResendCount = -1;
void onResend(void *, unsigned short first, unsigned short count)
{
    gResendFirst = first;
    gResendCount = count;
}
} // namespace

void TestAudioRing::resendsCountTheGap()
{
    raop_audio_buffer *ring = raop_audio_buffer_init(4);
    for (int s : {20, 21, 25}) {
        const QByteArray p = packetFor(s);
        raop_audio_buffer_queue(ring, reinterpret_cast<const uchar *>(p.constData()), quint16(p.size()), 1);
    }
    int len = 0;
    QVERIFY(raop_audio_buffer_dequeue(ring, &len, 0));
    QVERIFY(raop_audio_buffer_dequeue(ring, &len, 0));
    // With resends asked for, the ring waits at the gap instead of skipping it.
    QVERIFY(!raop_audio_buffer_dequeue(ring, &len, 0));
    raop_audio_buffer_resends(ring, onResend, nullptr);
    // 21 was the last one out and 25 is the next one held, so 22, 23 and 24 are missing: first 22,
    // count 25 - 22 = 3.
    QCOMPARE(gResendFirst, 22);
    QCOMPARE(gResendCount, 3);
    raop_audio_buffer_destroy(ring);
}

void TestAudioRing::aacDeliversEmptyPackets()
{
    raop_audio_buffer *ring = raop_audio_buffer_init(2);
    const QByteArray p = receiversim::rtpPacket(7, 0, QByteArray(4000, 'z')); // larger than a slot: decoded
    QCOMPARE(raop_audio_buffer_queue(ring, reinterpret_cast<const uchar *>(p.constData()), quint16(p.size()), 1), 1);
    // Starts at -1 so that the 0 checked below must have been written by the dequeue. A non-null
    // result with length 0 is a delivered packet, unlike null, which means there is none.
    int len = -1;
    QVERIFY(raop_audio_buffer_dequeue(ring, &len, 1));
    QCOMPARE(len, 0);
    raop_audio_buffer_destroy(ring);
}

void TestAudioRing::sessionOverUdp()
{
    Recorder rec;
    gRec = &rec;
    const raop_callback_table table = recordingTable();
    raop_rtp *rtp = raop_rtp_create(nullptr, &table, 4);
    QVERIFY(rtp);
    unsigned short cport = 0, tport = 0, dport = 0;
    // The ports come back through the three pointers, and the senders below aim at them.
    raop_rtp_open(rtp, 1, 0, 0, &cport, &tport, &dport, nullptr, 0);
    QVERIFY(cport && tport && dport);
    QVERIFY(cport != dport && tport != dport);
    QTRY_COMPARE_WITH_TIMEOUT([&] { QMutexLocker l(&rec.mutex); return rec.inits; }(), 1, 5000);

    receiversim::PushingSender sender;
    sender.setTarget(QHostAddress::LocalHost);
    QVERIFY(sender.sendRtpScript({100, 101, 103, 102, 104, 104, 105}, 2, dport));
    QTRY_VERIFY_WITH_TIMEOUT([&] { QMutexLocker l(&rec.mutex); return rec.sequences.size() >= 5; }(), 10000);
    {
        QMutexLocker l(&rec.mutex);
        // 102 comes after 103 and is lost, and the second 104 is a duplicate: seven packets sent,
        // five delivered.
        QCOMPARE(rec.sequences, (QVector<int>{100, 101, 103, 104, 105}));
        // Five entries of 4, the value the session was created with. The parentheses matter:
        // braces would make a list of 5 and 4.
        QCOMPARE(rec.types, QVector<int>(5, 4));
        QCOMPARE(rec.remotes.first(), QStringLiteral("127.0.0.1"));
    }
    // A resent packet on the control port (type 0x56, RTP from byte 4) is queued too.
    QByteArray resend = QByteArray::fromHex("80d60000") + receiversim::rtpPacket(106, 0, receiversim::pcmPayload(106));
    QVERIFY(sender.sendRtp(resend, cport));
    QVERIFY(sender.sendRtpScript({107}, 0, dport));
    QTRY_VERIFY_WITH_TIMEOUT([&] { QMutexLocker l(&rec.mutex); return rec.sequences.size() >= 7; }(), 10000);
    {
        QMutexLocker l(&rec.mutex);
        QCOMPARE(rec.sequences.mid(5), (QVector<int>{106, 107}));
    }
    raop_rtp_free(rtp);
    QCOMPARE(rec.destroys, 1);
    QCOMPARE(rec.foreignSessions, 0);
    gRec = nullptr;
}

void TestAudioRing::volumeClampAndParkedRequests()
{
    Recorder rec;
    gRec = &rec;
    const raop_callback_table table = recordingTable();
    raop_rtp *rtp = raop_rtp_create(nullptr, &table, 4);
    // Parked before the thread runs; applied once it does.
    raop_rtp_volume(rtp, 3.0f);
    raop_rtp_metadata(rtp, "abc", 3);
    raop_rtp_metadata(rtp, "abcd", 4); // replaces the pending one
    raop_rtp_coverart(rtp, "\xff\xd8", 2);
    raop_rtp_coverart(rtp, "x", 0); // ignored
    unsigned short cport = 0, tport = 0, dport = 0;
    raop_rtp_open(rtp, 1, 0, 0, &cport, &tport, &dport, nullptr, 0);
    QTRY_VERIFY_WITH_TIMEOUT([&] { QMutexLocker l(&rec.mutex); return rec.volumes.size() == 1; }(), 5000);
    receiversim::PushingSender sender;
    sender.setTarget(QHostAddress::LocalHost);
    QVERIFY(sender.sendRtpScript({10, 11}, 2, dport));
    QTRY_VERIFY_WITH_TIMEOUT([&] { QMutexLocker l(&rec.mutex); return rec.sequences.size() == 2; }(), 5000);
    raop_rtp_volume(rtp, -200.0f);
    raop_rtp_flush_queue(rtp, 500);
    // Waits for the flush to be carried out before anything more is sent; a 499 that got in ahead
    // of it could be delivered.
    QTRY_VERIFY_WITH_TIMEOUT([&] { QMutexLocker l(&rec.mutex); return rec.volumes.size() == 2 && rec.flushes == 1; }(),
                             5000);
    QVERIFY(sender.sendRtpScript({499, 500, 501}, 2, dport));
    QTRY_VERIFY_WITH_TIMEOUT([&] { QMutexLocker l(&rec.mutex); return rec.sequences.size() >= 4; }(), 5000);
    raop_rtp_free(rtp);
    // Both ends of the clamp: 3.0 becomes 0 and -200 becomes -144.
    QCOMPARE(rec.volumes, (QVector<float>{0.0f, -144.0f}));
    QCOMPARE(rec.metadata, 1);
    QCOMPARE(rec.coverart, 1);
    QCOMPARE(rec.sequences, (QVector<int>{10, 11, 500, 501}));
    QCOMPARE(rec.foreignSessions, 0);
    gRec = nullptr;
}

// Timing datagrams that never stop coming do not hold the data back: the
// data packets are handed on while the flood still runs.
void TestAudioRing::timingDatagramDoesNotDelayData()
{
    Recorder rec;
    gRec = &rec;
    const raop_callback_table table = recordingTable();
    raop_rtp *rtp = raop_rtp_create(nullptr, &table, 4);
    unsigned short cport = 0, tport = 0, dport = 0;
    raop_rtp_open(rtp, 1, 0, 0, &cport, &tport, &dport, nullptr, 0);
    std::atomic<bool> flooding{true};
    std::atomic<int> sent{0};
    // Bounded: it ends once the data is through, at the latest after 15 s
    // (longer than the waits below together, so it covers all of them).
    std::thread flood([&] {
        receiversim::PushingSender timing;
        timing.setTarget(QHostAddress::LocalHost);
        QElapsedTimer t;
        t.start();
        const QByteArray datagram(32, 't');
        while (flooding.load() && t.elapsed() < 15000) {
            if (timing.sendRtp(datagram, tport))
                ++sent;
        }
    });
    // The data is sent only once the flood is well under way, so it really competes with timing
    // datagrams.
    QTRY_VERIFY_WITH_TIMEOUT(sent.load() >= 2000, 5000);
    receiversim::PushingSender sender;
    sender.setTarget(QHostAddress::LocalHost);
    QVERIFY(sender.sendRtpScript({1, 2}, 0, dport));
    bool delivered = false;
    QElapsedTimer waited;
    waited.start();
    // The outcome is kept in a flag and checked after the join: a failing QTest check returns at
    // once, and destroying a std::thread that is still joinable ends the program.
    while (!delivered && waited.elapsed() < 5000) {
        {
            QMutexLocker l(&rec.mutex);
            delivered = rec.sequences.size() == 2;
        }
        if (!delivered)
            QTest::qWait(10);
    }
    flooding = false;
    // The thread uses tport, sent and flooding by reference, so it must have ended before this
    // function returns.
    flood.join();
    raop_rtp_free(rtp);
    QVERIFY2(delivered, qPrintable(QStringLiteral("%1 timing datagrams sent").arg(sent.load())));
    QCOMPARE(rec.sequences, (QVector<int>{1, 2}));
    QCOMPARE(rec.foreignSessions, 0);
    gRec = nullptr;
}

QTEST_GUILESS_MAIN(TestAudioRing)
#include "tst_audioring.moc"
