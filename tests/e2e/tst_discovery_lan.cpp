// Discovery on a LAN of network namespaces: real broadcasts to simulated
// receivers, real mDNS multicast from them.
#include "connect/desktop_mdns.h"
#include "connect/desktop_mdns_cross.h"
#include "connect/discoverytargets.h"
#include "connect/qmdns.h"
#include "connect/serverfeaturebits.h"
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "receiver_sim/receiversim.h"
#include "support/logcapture.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace receiversim;
using testlan::HostedSim;
using testlan::NetnsScope;
using testlan::NetnsThread;

namespace {
// Runs the discovery workers inside the PC's network namespace while simulated receivers answer or
// announce from namespaces of their own. Each test starts its receivers first, then enters the
// PC's namespace, and only then creates the worker under test. Where listings matter, the worker's
// batches go to a Sink, which shows what the client listed; the simulators' recorders show what
// was really sent or heard on the network. Comparing the two tells a device that was rejected from
// one that was never reached.
const QByteArray TestMarker = "9c4e2a71d05b3f68e1a7c92d4b6f0e83a5c7e9f1b3d5a7c9e0f2b4d6a8c0e2f4";

// Given to HostedSim::start as the setup step, so a simulator starts out with the same marker that
// mdnsAnnouncements configures its listener with.
void familyMarker(ReceiverSim *sim)
{
    sim->setMdnsMarker(TestMarker);
}

// A simulator in a receiver host, on the receivers' fixed ports.
SimIdentity identity(const QString &name, quint32 feature)
{
    SimIdentity id;
    id.name = name;
    id.feature = feature;
    return id;
}

class Sink : public QObject
{
    Q_OBJECT
public:
    DiscoveredDeviceList devices;
    // One entry per batch, in milliseconds since clock was started; the values mean something only
    // in a test that starts clock first, as mdnsAnnouncements does.
    QList<qint64> arrivals;
    QElapsedTimer clock;
    // Returns the first match, or null when the address was not listed. The pointer leads into
    // devices, so use it before take() appends again.
    const DiscoveredDevice *find(const QString &ip) const
    {
        for (const DiscoveredDevice &d : devices)
            if (d.ip == ip)
                return &d;
        return nullptr;
    }
public slots:
    // Takes ownership of the batch behind the untyped pointer, so a batch may be delivered to one
    // such slot only. Batches are appended without merging: a device reported twice is in devices
    // twice.
    void take(void *list)
    {
        auto owned = takeDeviceList(list);
        devices += *owned;
        arrivals << clock.elapsed();
    }
};
} // namespace

class TestDiscoveryLan : public QObject
{
    Q_OBJECT
private slots:
    void init() { DiscoveryTargets::clearOverride(); }

    // The probe goes out as broadcast; both receivers answer and are listed.
    void twoReceiversAnswerTheProbe()
    {
        LogCapture log;
        TESTLAN_CREATE_OR_SKIP(lan, 3);
        HostedSim a(lan->receiver(0).netns), b(lan->receiver(1).netns), bad(lan->receiver(2).netns);
        const quint32 featureA = (1u << 8) | (1u << 20);
        const quint32 featureB = (1u << 9) | (1u << 21) | (1u << 6);
        QVERIFY(a.start(identity(QStringLiteral("Room A"), featureA), familyMarker));
        QVERIFY(b.start(identity(QStringLiteral("Room B"), featureB), familyMarker));
        QVERIFY(bad.start(identity(QStringLiteral("Broken"), 0), familyMarker));
        // Set before the worker exists, so even the first probe is answered with a malformed
        // reply.
        bad.sim->setFault(Channel::Discovery, Fault::MalformedReplies);

        // Must precede the worker: on Linux a socket belongs to the network namespace of the
        // thread that creates it, and a new thread inherits its creator's.
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        Sink sink;
        desktop_mdns worker; // the real targets: 255.255.255.255 and every interface broadcast
        connect(&worker, &desktop_mdns::notifyResults, &sink, &Sink::take);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(sink.find(lan->receiver(0).address.toString())
                                     && sink.find(lan->receiver(1).address.toString()),
                                 10000);
        // Without a probe having reached the third receiver, its absence from the list would prove
        // nothing.
        QTRY_VERIFY_WITH_TIMEOUT(bad.sim->recorder()->count(Channel::Discovery, "probe") >= 1, 5000);
        // Runs the event loop a little longer, so that a listing made from the malformed reply
        // would still reach the sink.
        QTest::qWait(300);
        worker.stop();

        const DiscoveredDevice *da = sink.find(lan->receiver(0).address.toString());
        const DiscoveredDevice *db = sink.find(lan->receiver(1).address.toString());
        QCOMPARE(da->name, QStringLiteral("Room A"));
        // The feature word arrives as text in sn; decoded, it must equal what the simulator was
        // given, here 256 + 1048576 = 1048832.
        QCOMPARE(quint32(ServerFeatureBits::fromText(da->sn).word()), featureA);
        QCOMPARE(db->name, QStringLiteral("Room B"));
        QCOMPARE(quint32(ServerFeatureBits::fromText(db->sn).word()), featureB | (1u << 6));
        QVERIFY(!sink.find(lan->receiver(2).address.toString()));
        QVERIFY2(log.contains(QStringLiteral("discovery datagram dropped from \"") + lan->receiver(2).address.toString()),
                 qPrintable(log.joined()));
        // Each receiver heard the probe, from the PC's discovery port.
        QVERIFY(a.sim->recorder()->count(Channel::Discovery, "probe") >= 1);
        QCOMPARE(a.sim->recorder()->last(Channel::Discovery, "probe").peer,
                 lan->pc().address.toString() + QStringLiteral(":48689"));
    }

    // Pause stops the probes; resuming starts them again.
    void pauseStopsProbing()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim a(lan->receiver(0).netns);
        QVERIFY(a.start(identity(QStringLiteral("Room P"), 1u << 8), familyMarker));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY(inPc.ok());
        desktop_mdns::Config cfg;
        // Short enough that the quiet window below would hold about five probes (1500 / 300) if
        // the pause had no effect.
        cfg.probeIntervalMs = 300;
        desktop_mdns worker(cfg);
        worker.start();
        SimRecorder *rec = a.sim->recorder();
        QVERIFY(rec->waitFor(Channel::Discovery, QStringLiteral("probe"), 2, 10000));
        worker.setPause(true);
        QTest::qWait(500); // a pass under way may still send
        const int atPause = rec->count(Channel::Discovery, QStringLiteral("probe"));
        QTest::qWait(1500);
        QCOMPARE(rec->count(Channel::Discovery, QStringLiteral("probe")), atPause);
        worker.setPause(false);
        // The recorder's count is cumulative, so one more than atPause can only be met by a probe
        // sent after the pause was read.
        QVERIFY(rec->waitFor(Channel::Discovery, QStringLiteral("probe"), atPause + 1, 10000));
        worker.stop();
    }

    // An announcement carrying the family marker is listed after the start
    // delay; one with another marker is not.
    void mdnsAnnouncements()
    {
        LogCapture log;
        TESTLAN_CREATE_OR_SKIP(lan, 2);
        HostedSim family(lan->receiver(0).netns), foreign(lan->receiver(1).netns);
        QVERIFY(family.start(identity(QStringLiteral("Room M"), 1u << 8), familyMarker));
        QVERIFY(foreign.start(identity(QStringLiteral("Stranger"), 1u << 8), familyMarker));
        // Replaces the marker set during start, before anything is announced by this test; the
        // feature word is the same as Room M's.
        foreign.sim->setMdnsMarker("not-the-family");

        NetnsScope inPc(lan->pc().netns);
        QVERIFY(inPc.ok());
        qMDNS::Config cfg;
        cfg.familyMarker = TestMarker;
        qMDNS listener(cfg);
        QVERIFY(listener.isBoundV4());
        // The worker keeps using the listener through this pointer, so the listener is declared
        // first and destroyed last.
        desktop_mdns_cross worker(&listener);
        Sink sink;
        connect(&worker, &desktop_mdns_cross::notifyCrossResults, &sink, &Sink::take);
        // Started right before the worker, so that arrivals measures the start delay.
        sink.clock.start();
        worker.start();
        const QHostAddress group(QStringLiteral("224.0.0.251"));
        foreign.sim->sendMdnsAnnouncement(group, 5353);
        family.sim->sendMdnsAnnouncement(group, 5353);
        QVERIFY(family.sim->recorder()->waitFor(Channel::Mdns, QStringLiteral("announced"), 1, 5000));
        QTRY_VERIFY_WITH_TIMEOUT(!sink.devices.isEmpty(), 10000);
        // Nothing is published before the worker's first 2 seconds are up.
        QVERIFY2(sink.arrivals.first() >= 1900, qPrintable(QString::number(sink.arrivals.first())));
        QCOMPARE(sink.devices.size(), 1);
        QCOMPARE(sink.devices.first().ip, lan->receiver(0).address.toString());
        QCOMPARE(sink.devices.first().name, QStringLiteral("Room M"));
        QVERIFY(sink.devices.first().sn.isEmpty());
        // A single listed device would also be the result if the foreign announcement had been
        // lost; this line shows that one was received and turned down.
        QVERIFY2(log.contains(QStringLiteral("not a receiver of the family")), qPrintable(log.joined()));

        // A receiver that announces again is listed again at a later publish.
        family.sim->sendMdnsAnnouncement(group, 5353);
        // The sink appends, so the repeated announcement shows as a second entry for the same
        // receiver.
        QTRY_COMPARE_WITH_TIMEOUT(sink.devices.size(), 2, 10000);
        QCOMPARE(sink.devices.last().name, QStringLiteral("Room M"));
        worker.stop();
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryLan)
#include "tst_discovery_lan.moc"
