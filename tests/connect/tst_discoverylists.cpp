// Who frees the discovery result lists: the receiving slot each list it is given, the
// worker (when it stops) each list whose delivery never came.

#include "connect/desktop_mdns.h"
#include "connect/desktop_mdns_cross.h"
#include "connect/qmdns.h"
#include "connect/discoverytargets.h"
#include "connect/posteddevicelists.h"
#include "shell/logging/qslog.h"

#include <QThread>

#include <functional>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Answers every probe with one receiver's reply.
class Responder : public QObject
{
public:
    Responder()
    {
        // Port 0 lets the system pick a free port. target() reads it back from the socket, so the
        // bind has to come before any call to it.
        socket.bind(QHostAddress(QStringLiteral("127.0.0.6")), 0);
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            // Reading on until nothing is pending matters: readyRead is not repeated for datagrams
            // already waiting, so a single read could leave probes unanswered.
            while (socket.hasPendingDatagrams()) {
                QByteArray d(int(socket.pendingDatagramSize()), '\0');
                QHostAddress from;
                quint16 port = 0;
                socket.readDatagram(d.data(), d.size(), &from, &port);
                socket.writeDatagram(QByteArray("Room L:Lumbrix:x:f=0x1:y"), from, port);
            }
        });
    }
    DiscoveryTarget target() const { return {socket.localAddress(), socket.localPort()}; }
    QUdpSocket socket;
};

// Counts what it is handed. The counters are atomic because take() runs in whichever thread the
// sink was moved to while the test thread polls them.
class Sink : public QObject
{
    Q_OBJECT
public:
    QAtomicInt lists{0};
    QAtomicInt devices{0};
public slots:
    void take(void *list)
    {
        // Takes the list over from the raw pointer, so it is freed when the slot returns. A list
        // emptied by a stop must still be non-null here: it raises lists by one and devices by
        // zero.
        auto owned = takeDeviceList(list);
        QVERIFY(owned);
        lists.ref();
        devices.fetchAndAddRelaxed(owned->size());
    }
};

// Short probe interval, so that several lists arrive within the tests' timeouts. Everything stays
// on loopback, with a port picked by the system.
desktop_mdns::Config fastLoopback()
{
    desktop_mdns::Config c;
    c.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    c.bindPort = 0;
    c.probeIntervalMs = 100;
    return c;
}

desktop_mdns_cross::Config fastCross()
{
    desktop_mdns_cross::Config c;
    c.startDelayMs = 0;
    c.publishIntervalMs = 50;
    return c;
}

qMDNS::Config loopbackListener()
{
    qMDNS::Config c;
    c.port = 0;
    c.bindV4 = QHostAddress(QStringLiteral("127.0.0.1"));
    c.bindV6 = QHostAddress(QStringLiteral("::1"));
    return c;
}

// Names keep coming in, so the cross worker publishes a list about every interval.
void feedNames(desktop_mdns_cross *worker, const std::function<bool()> &until)
{
    for (int i = 0; i < 400 && !until(); ++i) {
        worker->hostNameFound(QStringLiteral("10.1.0.%1").arg(i % 200 + 1), QStringLiteral("Room"));
        QTest::qWait(20);
    }
}

} // namespace

class tst_DiscoveryLists : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QsLogging::Logger::instance().setLoggingLevel(QsLogging::OffLevel); }
    // Runs after each test function, failed ones included, so one test's override cannot reach the
    // next.
    void cleanup() { DiscoveryTargets::clearOverride(); }

    void listsOfAGoneReceiverAreFreed()
    {
        Responder responder;
        DiscoveryTargets::setOverride({responder.target()});
        // The receiver's thread is not running yet, so its deliveries wait in the queue.
        QThread parked;
        // On the heap because the test deletes it halfway through, while the worker is still
        // running.
        auto *sink = new Sink;
        sink->moveToThread(&parked);
        desktop_mdns worker(fastLoopback());
        connect(&worker, &desktop_mdns::notifyResults, sink, &Sink::take);
        worker.start();
        // The responder lives in this thread, so it answers probes only while this wait runs the
        // event loop.
        QTRY_VERIFY_WITH_TIMEOUT(PostedDeviceLists::pendingCount(&worker) >= 3, 10000);
        delete sink; // its queued deliveries go with it
        // Deleting the sink dropped the queued calls but not the lists they pointed to. Those are
        // still counted as pending, and stop() has to bring that count to zero.
        worker.stop();
        QCOMPARE(PostedDeviceLists::pendingCount(&worker), 0);
        // Nothing else to see here: the leak checker of the sanitizer build sees the rest.
    }

    void deliveryAfterTheStopTakesAnEmptyList()
    {
        Responder responder;
        DiscoveryTargets::setOverride({responder.target()});
        QThread parked;
        Sink sink;
        sink.moveToThread(&parked);
        desktop_mdns worker(fastLoopback());
        connect(&worker, &desktop_mdns::notifyResults, &sink, &Sink::take);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(PostedDeviceLists::pendingCount(&worker) >= 2, 10000);
        // Stopping while the calls are still queued is the point: the calls stay in the queue, but
        // their lists must hold no devices by the time the slot sees them.
        worker.stop();
        const int revoked = PostedDeviceLists::pendingCount(&worker);
        QCOMPARE(revoked, 0);
        // Only now does the sink's thread get an event loop, which delivers the calls queued
        // before the stop.
        parked.start();
        QTRY_VERIFY_WITH_TIMEOUT(sink.lists.loadAcquire() >= 2, 10000);
        QCOMPARE(sink.devices.loadAcquire(), 0);
        // The thread must have ended before sink and parked go out of scope, since destroying a
        // running QThread aborts the program.
        parked.quit();
        parked.wait();
    }

    void crossListsOfAGoneReceiverAreFreed()
    {
        qMDNS listener(loopbackListener());
        QThread parked;
        auto *sink = new Sink;
        sink->moveToThread(&parked);
        desktop_mdns_cross worker(&listener, fastCross());
        connect(&worker, &desktop_mdns_cross::notifyCrossResults, sink, &Sink::take);
        worker.start();
        feedNames(&worker, [&] { return PostedDeviceLists::pendingCount(&worker) >= 3; });
        QVERIFY(PostedDeviceLists::pendingCount(&worker) >= 3);
        delete sink;
        worker.stop();
        QCOMPARE(PostedDeviceLists::pendingCount(&worker), 0);
    }

    void crossDeliveryAfterTheStopTakesAnEmptyList()
    {
        qMDNS listener(loopbackListener());
        QThread parked;
        Sink sink;
        sink.moveToThread(&parked);
        desktop_mdns_cross worker(&listener, fastCross());
        connect(&worker, &desktop_mdns_cross::notifyCrossResults, &sink, &Sink::take);
        worker.start();
        feedNames(&worker, [&] { return PostedDeviceLists::pendingCount(&worker) >= 2; });
        // Read before the stop, which sets the pending count to zero. The worker may post another
        // list in between, so the later wait asks for at least this many.
        const int posted = PostedDeviceLists::pendingCount(&worker);
        QVERIFY(posted >= 2);
        worker.stop();
        QCOMPARE(PostedDeviceLists::pendingCount(&worker), 0);
        parked.start();
        QTRY_VERIFY_WITH_TIMEOUT(sink.lists.loadAcquire() >= posted, 10000);
        QCOMPARE(sink.devices.loadAcquire(), 0);
        parked.quit();
        parked.wait();
    }

    void deliveredListsBelongToTheSlot()
    {
        Responder responder;
        DiscoveryTargets::setOverride({responder.target()});
        // Stays in the test thread, so the lists are delivered while the wait below runs the event
        // loop, well before the stop.
        Sink sink;
        desktop_mdns worker(fastLoopback());
        connect(&worker, &desktop_mdns::notifyResults, &sink, &Sink::take);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(sink.devices.loadAcquire() >= 3, 10000);
        worker.stop();
        // Delivers whatever was still queued when the worker stopped, so that no call is left
        // waiting for the sink.
        QCoreApplication::processEvents();
        QCOMPARE(PostedDeviceLists::pendingCount(&worker), 0);
        QVERIFY(sink.lists.loadAcquire() >= 1);
    }
};

QTEST_GUILESS_MAIN(tst_DiscoveryLists)
#include "tst_discoverylists.moc"
