/*
 * Checks how pointercontrl decodes the receiver's input messages and turns them into calls,
 * without touching a desktop. A fresh simulator is started before each test and sends the bytes;
 * the calls land in one shared RecordingInputInjector, installed as the input backend for the
 * whole run. While the simulated service runs, mouse events go out as datagrams instead, and the
 * tests read them from their own UDP sockets. The simulator must be up before makeInput, which
 * needs its bound port, and results are polled because handling is asynchronous.
 */
#include "platform/backends.h"
#include "platform/input/onscreenkeyboard.h"
#include "doubles/recordinginputinjector.h"
#include "platform/services/simulatedservicetable.h"
#include "receiver_sim/inputevents.h"
#include "receiver_sim/receiversimthread.h"
#include "sender/input/pointercontrl.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

using namespace receiversim;
namespace ie = receiversim::inputevents;

class TstRemoteInput : public QObject
{
    Q_OBJECT
private:
    // The backends hold only a plain pointer to this, which cleanupTestCase sets back to null
    // before the object goes.
    platform::RecordingInputInjector m_rec;
    std::unique_ptr<ReceiverSimThread> m_host;

    // Keeps the forward ports of base but replaces its remote port by the simulator's. The fixed
    // 1920 x 1080 area makes receiver and desktop coordinates equal, so recorded numbers match the
    // sent ones. Null when no connection is recorded within 10 s.
    std::unique_ptr<pointercontrl> makeInput(const PointerControlEndpoints &base = PointerControlEndpoints())
    {
        PointerControlEndpoints e = base;
        e.remotePort = m_host->sim()->boundPorts().remoteInput;
        std::unique_ptr<pointercontrl> p(new pointercontrl(QStringLiteral("127.0.0.1"), e));
        p->setCastAreaOverride(QRect(0, 0, 1920, 1080));
        const bool up = m_host->sim()->recorder()->waitFor(Channel::RemoteInput, QStringLiteral("connected"), 1, 10000);
        return up ? std::move(p) : nullptr;
    }
    // Returns once n calls are there, or with fewer after 10 s; more than n may come back, so
    // callers compare the contents. qWait keeps events running meanwhile.
    QStringList waitCalls(int n)
    {
        QElapsedTimer t;
        t.start();
        while (m_rec.calls().size() < n && t.elapsed() < 10000)
            QTest::qWait(10);
        return m_rec.calls();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        platform::updateBackends([&](platform::Backends &b) { b.input = &m_rec; });
        platform::OnScreenKeyboard::setPrograms({QStringLiteral("/nonexistent/onboard")});
    }
    void init()
    {
        m_rec.clear();
        platform::SimulatedServiceTable::instance()->clear();
        m_host.reset(new ReceiverSimThread);
        m_host->sim()->setPorts(SimPorts::ephemeral());
        QVERIFY(m_host->start());
    }
    // The tests hold their pointercontrl in a local, so it goes before the simulator it is
    // connected to.
    void cleanup() { m_host.reset(); }
    void cleanupTestCase() { platform::updateBackends([&](platform::Backends &b) { b.input = nullptr; }); }

    // Events behind a dropped or special key code in the same burst are handled at once.
    void burstAfterSpecialCodes()
    {
        auto p = makeInput();
        QVERIFY(p);
        // Four whole messages and the first 4 bytes of a fifth. 0xFF08 and 0xFFC4 bring no call
        // but still count as messages, so two calls go with a messageCount of 4.
        m_host->sim()->sendInputEvent(ie::key(true, 0xFF08) + ie::mouseLE(2, 960, 540) + ie::key(true, 0xFFC4)
                                      + ie::mouseBE(3, 480, 270) + ie::key(true, 'q').left(4));
        const QStringList calls = waitCalls(2);
        QCOMPARE(calls, (QStringList{"move 960,540", "move 480,270"}));
        QTRY_COMPARE(p->messageCount(), 4);
        // The partial message completes with the next bytes.
        m_host->sim()->sendInputEvent(ie::key(true, 'q').mid(4));
        QCOMPARE(waitCalls(3).last(), QStringLiteral("key 0x71 down"));
    }

    void events_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("LE move+left down, far corner clamped") << ie::mouseLE(0, 1920, 1080)
                                                               << QStringList{"move 1919,1079", "button left down"};
        QTest::newRow("LE out of range clamped") << ie::mouseLE(2, 65535, 65535) << QStringList{"move 1919,1079"};
        // LE action 3 turns the wheel value round, 120 to -120; action 16 passes it on.
        QTest::newRow("LE wheel negated") << ie::mouseLE(3, 10, 10, 120) << QStringList{"move 10,10", "wheel -120"};
        QTest::newRow("LE wheel as sent") << ie::mouseLE(16, 10, 10, 120) << QStringList{"move 10,10", "wheel 120"};
        QTest::newRow("LE right up") << ie::mouseLE(8, 0, 0) << QStringList{"move 0,0", "button right up"};
        QTest::newRow("LE action 5 ignored") << ie::mouseLE(5, 0, 0) << QStringList{};
        // BE wheel steps are multiplied: 1 * 25 = 25 for action 8, 2 * -25 = -50 for action 16. No
        // move goes with them, unlike LE.
        QTest::newRow("BE wheel x25") << ie::mouseBE(8, 5, 5, 1) << QStringList{"wheel 25"};
        QTest::newRow("BE wheel x-25") << ie::mouseBE(16, 5, 5, 2) << QStringList{"wheel -50"};
        QTest::newRow("BE left click") << ie::mouseBE(5, 100, 200)
                                       << QStringList{"button left down", "button left up"};
        QTest::newRow("BE right click") << ie::mouseBE(4, 100, 200)
                                        << QStringList{"button right down", "button right up"};
        QTest::newRow("BE move + left up") << ie::mouseBE(0, 1, 1) << QStringList{"move 1,1", "button left up"};
        QTest::newRow("key letter") << ie::key(true, 'a') << QStringList{"key 0x61 down"};
        QTest::newRow("key upper letter: the key only") << ie::key(false, 'A') << QStringList{"key 0x61 up"};
        QTest::newRow("key return") << ie::key(true, 0xFF0D) << QStringList{"key 0xff0d down"};
        QTest::newRow("key F7 keysym is special") << ie::key(true, 0xFFC4) << QStringList{};
        QTest::newRow("key not in table") << ie::key(true, 0xFE03) << QStringList{};
        QTest::newRow("unicode") << ie::unicodeChar(0x20AC) << QStringList{"char 0x20ac"};
        // Media codes are sent with 0xFFF added: 0x10AE arrives and 0xaf comes out.
        QTest::newRow("media key") << ie::mediaKey(true, 0xFFF + 0xAF) << QStringList{"vk 0xaf down"};
        // One touch message gives three calls: an entry at 0,0, then the point twice with
        // different flags.
        QTest::newRow("touch down") << ie::touch(0, 960, 540)
                                    << QStringList{"touch 0:0,0:0x40000", "touch 0:960,540:0x10006",
                                                   "touch 0:960,540:0x20006"};
        QTest::newRow("unknown type") << QByteArray::fromHex("0900000000000000") << QStringList{};
    }
    void events()
    {
        QFETCH(QByteArray, event);
        QFETCH(QStringList, calls);
        auto p = makeInput();
        QVERIFY(p);
        // A marker behind the event shows everything before it was handled.
        m_host->sim()->sendInputEvent(event + ie::mouseLE(2, 7, 7));
        // One call more than expected, for the marker. Rows that expect nothing are thus proved by
        // the marker standing alone, with no fixed wait.
        QStringList got = waitCalls(calls.size() + 1);
        QCOMPARE(got.takeLast(), QStringLiteral("move 7,7"));
        QCOMPARE(got, calls);
    }

    void twoFingerSequence()
    {
        auto p = makeInput();
        QVERIFY(p);
        // Five touch messages give six calls: three for the first finger, one when the second
        // lands, one when it moves, and one for the last two messages together.
        m_host->sim()->sendInputEvent(ie::touch(0, 100, 100) + ie::touch(2, 200, 200) + ie::touch(5, 300, 300)
                                      + ie::touch(3, 300, 300) + ie::touch(1, 300, 300) + ie::mouseLE(2, 7, 7));
        const QStringList got = waitCalls(8);
        QCOMPARE(got, (QStringList{"touch 0:0,0:0x40000", "touch 0:100,100:0x10006", "touch 0:100,100:0x20006",
                                   "touch 0:100,100:0x20006 1:200,200:0x10006",
                                   "touch 0:100,100:0x20006 1:300,300:0x20006",
                                   "touch 0:100,100:0x40000 1:300,300:0x40000", "move 7,7"}));
    }

    void pausedDropsEvents()
    {
        auto p = makeInput();
        QVERIFY(p);
        p->setPause(true);
        m_host->sim()->sendInputEvent(ie::mouseLE(2, 5, 5));
        // The count shows only that the event was sent; the 200 ms below give it time to arrive
        // while still paused. Only 6,6 may be recorded, so paused events are dropped, not kept for
        // later.
        QTRY_COMPARE(m_host->sim()->inputEventsSent(), 1);
        QTest::qWait(200);
        p->setPause(false);
        m_host->sim()->sendInputEvent(ie::mouseLE(2, 6, 6));
        QCOMPARE(waitCalls(1), QStringList{"move 6,6"});
    }

    // While the family's service runs, events go to it unchanged; media keys stay here.
    void forwardedToService()
    {
        // Installed before the input is built, as the service state has to be known by its first
        // event.
        platform::SimulatedServiceTable::instance()->install(QStringLiteral("VSystemRemoteService"),
                                                             platform::ServiceState::Running);
        QUdpSocket l1, l2;
        QVERIFY(l1.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QVERIFY(l2.bind(QHostAddress(QHostAddress::LocalHost), 0));
        PointerControlEndpoints e;
        e.forwardPort1 = l1.localPort();
        e.forwardPort2 = l2.localPort();
        auto p = makeInput(e);
        QVERIFY(p);
        QVERIFY(p->serviceRunning());
        // An extra value in the mouse message and an unknown type show that bytes are passed on as
        // they are. The 0xFF08 key is not passed on.
        const QByteArray mouse = ie::mouseLE(0, 100, 100, 0x1234), odd = QByteArray::fromHex("0901020304050607");
        m_host->sim()->sendInputEvent(mouse + ie::mediaKey(true, 0xFFF + 0xAD) + odd + ie::key(true, 0xFF08));
        for (QUdpSocket *l : {&l1, &l2}) {
            QList<QByteArray> got;
            // The comma expression takes one waiting datagram per poll, if there is one, and then
            // yields whether two are in.
            QTRY_VERIFY_WITH_TIMEOUT((l->hasPendingDatagrams() && (got << l->receiveDatagram().data(), true), got.size() >= 2), 10000);
            QCOMPARE(got, (QList<QByteArray>{mouse, odd}));
        }
        QCOMPARE(waitCalls(1), QStringList{"vk 0xad down"});
        QTest::qWait(100);
        QVERIFY(!l1.hasPendingDatagrams());
    }

    // The first event may come at once: it must already know that the service runs.
    void serviceKnownBeforeFirstEvent()
    {
        platform::SimulatedServiceTable::instance()->install(QStringLiteral("VSystemRemoteService"),
                                                             platform::ServiceState::Running);
        // Slows the service query by 1.5 s, so an event sent on connection could come before the
        // answer.
        platform::SimulatedServiceTable::instance()->setQueryDelayMs(1500);
        QUdpSocket l1, l2;
        QVERIFY(l1.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QVERIFY(l2.bind(QHostAddress(QHostAddress::LocalHost), 0));
        PointerControlEndpoints e;
        e.remotePort = m_host->sim()->boundPorts().remoteInput;
        e.forwardPort1 = l1.localPort();
        e.forwardPort2 = l2.localPort();
        // Built elsewhere, so that this thread can send as soon as the connection stands.
        QFuture<pointercontrl *> made = QtConcurrent::run([e] {
            auto *p = new pointercontrl(QStringLiteral("127.0.0.1"), e);
            p->setCastAreaOverride(QRect(0, 0, 1920, 1080));
            return p;
        });
        QVERIFY(m_host->sim()->recorder()->waitFor(Channel::RemoteInput, QStringLiteral("connected"), 1, 10000));
        const QByteArray mouse = ie::mouseLE(2, 300, 300);
        m_host->sim()->sendInputEvent(mouse);
        QTRY_VERIFY_WITH_TIMEOUT(made.isFinished(), 10000);
        std::unique_ptr<pointercontrl> p(made.result());
        QVERIFY(p->serviceRunning());
        QTRY_VERIFY_WITH_TIMEOUT(l1.hasPendingDatagrams(), 10000);
        QCOMPARE(l1.receiveDatagram().data(), mouse);
        QTRY_VERIFY_WITH_TIMEOUT(l2.hasPendingDatagrams(), 10000);
        QCOMPARE(l2.receiveDatagram().data(), mouse);
        QTest::qWait(100);
        // A forwarded event must not be injected here as well.
        QCOMPARE(m_rec.calls(), QStringList());
    }

    void mapping_data()
    {
        QTest::addColumn<QPoint>("in");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("out");
        QTest::newRow("centre") << QPoint(960, 540) << QRect(0, 0, 1280, 720) << QPoint(640, 360);
        // 1 * 1280 / 1920 = 0.67, rounded to 1.
        QTest::newRow("rounding") << QPoint(1, 1) << QRect(0, 0, 1280, 720) << QPoint(1, 1);
        QTest::newRow("edge") << QPoint(1920, 1080) << QRect(0, 0, 1280, 720) << QPoint(1279, 719);
        QTest::newRow("beyond") << QPoint(65535, 65535) << QRect(0, 0, 1280, 720) << QPoint(1279, 719);
        // Full height maps to 100 + 768 = 868, one past the area, and is clamped to 867; x 0 lands
        // on the area's left edge, 1920.
        QTest::newRow("offset area") << QPoint(0, 1080) << QRect(1920, 100, 1024, 768) << QPoint(1920, 867);
    }
    void mapping()
    {
        QFETCH(QPoint, in);
        QFETCH(QRect, area);
        QTEST(pointercontrl::mapToArea(in.x(), in.y(), area), "out");
    }

    void refusedConnectionBringsNothing()
    {
        // Listening and closing again gives a port number that nobody listens on, so the
        // connection is refused.
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost));
        PointerControlEndpoints e;
        e.remotePort = s.serverPort();
        s.close();
        pointercontrl p(QStringLiteral("127.0.0.1"), e);
        QTest::qWait(100);
        QVERIFY(!p.isConnected());
    }
};

QTEST_GUILESS_MAIN(TstRemoteInput)
#include "tst_remoteinput.moc"
